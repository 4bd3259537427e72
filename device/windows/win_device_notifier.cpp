/*
 * Turns the system's device broadcasts into callbacks carrying an arrival or a removal. Create
 * makes a message-only window, ties it to the notification object through the window's user data,
 * and registers it for one interface class. WndProc then finds the object again from the window,
 * filters the message and runs the callback on the thread that dispatches the window's messages.
 */
#include "device/windows/win_device_notifier.h"

#include <exception>

namespace {

constexpr wchar_t kWindowClass[] = L"TV7R45DeviceNotifications";

bool RegisterWindowClass() {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = ::DefWindowProcW;  // the registration's own procedure takes over
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.lpszClassName = kWindowClass;
  // The class is registered once for the program, so a second notification finds it already there;
  // that counts as success.
  return ::RegisterClassExW(&window_class) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

GUID ToSystemGuid(const TGUID& cls) {
  GUID guid{cls.data1, cls.data2, cls.data3, {}};
  for (std::size_t i = 0; i < cls.data4.size(); ++i)
    guid.Data4[i] = cls.data4[i];
  return guid;
}

std::optional<TDeviceOperation> OperationForDeviceChange(WPARAM event,
                                                         const DEV_BROADCAST_HDR* header) {
  // The event is checked before the header is touched, because for other events the message need
  // not carry a header at all.
  if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE)
    return std::nullopt;
  if (header == nullptr || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE)
    return std::nullopt;
  return event == DBT_DEVICEARRIVAL ? doInsert : doRemove;
}

std::unique_ptr<DeviceNotification> WinDeviceNotifier::register_notification(const TGUID& cls,
                                                                             Callback callback) {
  return WinDeviceNotification::Create(cls, std::move(callback));
}

WinDeviceNotification::WinDeviceNotification(HWND window, DeviceNotifier::Callback callback)
    : window_(window), callback_(std::move(callback)) {}

std::unique_ptr<WinDeviceNotification> WinDeviceNotification::Create(
    const TGUID& cls, DeviceNotifier::Callback callback) {
  if (!RegisterWindowClass())
    return nullptr;
  // A message-only window: never shown, but it receives the notifications it registers for.
  const HWND window = ::CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        ::GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr)
    return nullptr;
  // The object must exist before its address goes into the window, and the address must be there
  // before WndProc takes over. Messages sent while the window is being created still go to the
  // default procedure.
  std::unique_ptr<WinDeviceNotification> notification(
      new WinDeviceNotification(window, std::move(callback)));
  ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(notification.get()));
  ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WndProc));

  DEV_BROADCAST_DEVICEINTERFACE_W filter{};
  filter.dbcc_size = sizeof filter;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_classguid = ToSystemGuid(cls);
  notification->notify_ =
      ::RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
  if (notification->notify_ == nullptr)
    return nullptr;  // the destructor destroys the window
  return notification;
}

WinDeviceNotification::~WinDeviceNotification() {
  // Registration ends first, while its window still exists. Clearing the user data then makes
  // WndProc pass the messages that DestroyWindow sends to the default procedure instead of to an
  // object half destroyed. DestroyWindow works only on the thread that created the window.
  if (notify_ != nullptr)
    ::UnregisterDeviceNotification(notify_);
  ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
  ::DestroyWindow(window_);
}

LRESULT CALLBACK WinDeviceNotification::WndProc(HWND window, UINT message, WPARAM wparam,
                                                LPARAM lparam) {
  auto* self = reinterpret_cast<WinDeviceNotification*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  // The object is null once the destructor has cleared the user data.
  if (message != WM_DEVICECHANGE || self == nullptr)
    return ::DefWindowProcW(window, message, wparam, lparam);
  if (wparam != DBT_DEVICEARRIVAL && wparam != DBT_DEVICEREMOVECOMPLETE)
    return ::DefWindowProcW(window, message, wparam, lparam);
  // Arrivals and removals of other device types (volumes, say) are taken without an event.
  const auto operation =
      OperationForDeviceChange(wparam, reinterpret_cast<const DEV_BROADCAST_HDR*>(lparam));
  // The operation is empty for a device type other than an interface, and the callback may be
  // empty too; either way the message is taken without a call.
  if (operation && self->callback_) {
    // Nothing may unwind through the system's frames: a handler's exception ends the program,
    // as an unhandled one would anyway.
    try {
      self->callback_(*operation);
    } catch (...) {
      std::terminate();
    }
  }
  return 0;
}
