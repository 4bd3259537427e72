#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string_view>
#include <vector>

#include "base/host_name.h"
#include "base/windows/win32_text.h"

std::string HostName() {
  // The DNS host name, as Qt and the network give it: GetComputerNameW's NetBIOS name is the same
  // name in capitals, which would split one PC into two stations.
  DWORD length = 0;
  ::GetComputerNameExW(ComputerNameDnsHostname, nullptr, &length);
  if (length == 0)
    return {};
  std::vector<wchar_t> name(length);
  if (!::GetComputerNameExW(ComputerNameDnsHostname, name.data(), &length))
    return {};
  return Utf8FromWide(std::wstring_view(name.data(), length));
}
