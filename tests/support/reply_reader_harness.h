// Feeds the reply reader whatever bytes a device might send: the input chooses the framing, the
// reply length and a sequence of reports of any length (a report id included or not), and the
// reader must never write outside its destination nor claim more than it got. Shared by the
// fuzz target and a seeded test in the regular suite.
#pragma once

#include <cstdint>
#include <span>

// Runs one input; aborts (through a check) when the reader misbehaves.
void RunReplyReaderOn(std::span<const std::uint8_t> input);
