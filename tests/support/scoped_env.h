// Sets (or, with null, unsets) an environment variable for one scope, and puts back what was
// there before.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name))
      old_ = old;
    Set(name, value);
  }
  ~ScopedEnv() { Set(name_, old_ ? old_->c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  static void Set(const char* name, const char* value) {
#ifdef _WIN32
    // Windows' C library drops a variable set to the empty text; the store reads it as unset too.
    _putenv_s(name, value != nullptr ? value : "");
#else
    if (value != nullptr)
      setenv(name, value, 1);
    else
      unsetenv(name);
#endif
  }

  const char* name_;
  std::optional<std::string> old_;
};
