// This machine's name, as records and pages give it: one answer for the window and the command
// line, so that one PC is one station in the history.
#pragma once

#include <string>

// The host name as the network knows it (POSIX gethostname; Windows' DNS host name, in the case it
// was given, not the upper-case NetBIOS name); empty when the system gives none.
std::string HostName();

// The station a record names when none is given: the host name, "localhost" when there is none.
std::string StationName();
