// Where a document goes a piece at a time, so that a long one never stands whole in memory.
#pragma once

#include <functional>
#include <string_view>

// Takes the next piece of a document; false once its destination failed (nothing more goes).
using TextSink = std::function<bool(std::string_view)>;
