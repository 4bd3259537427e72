// The web layer's results: a value, or the message that stands in its place.
#pragma once

#include <string>

#include "base/result.h"

struct WebError {
  std::string message;  // fit to show the one who started the dashboard; never holds a token
};

template <typename T>
using WebResult = Result<T, WebError>;
