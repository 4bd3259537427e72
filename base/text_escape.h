// Text from outside (stored rows written by any station, a board's serial number, the name of
// the process that holds a board) made safe for one place it goes to: one function per target,
// each taking any bytes and throwing nothing but std::bad_alloc. JSON has its own in json_text.h.
#pragma once

#include <string>
#include <string_view>

// For a terminal: control characters and bytes that are not UTF-8 shown escaped ("\n", "\t",
// "\r", "\x1b", "\xff", "\u0085"), so that one record stays one line and no escape sequence
// reaches the terminal. Other text, Cyrillic included, is left as it is.
std::string TerminalText(std::string_view text);

// For XML 1.0 text and attribute values: bytes that are not UTF-8, and characters XML cannot
// hold at all (controls other than tab, line feed and carriage return; U+FFFE, U+FFFF), become
// U+FFFD. Markup ('<', '&', quotes) is left for the XML printer to escape.
std::string XmlText(std::string_view text);

// One CSV text field (RFC 4180): quoted, with its quotes doubled, when it holds a comma, a quote
// or a line break; a text starting with '=', '+', '-', '@', tab or carriage return gets a
// leading "'" so that a spreadsheet takes it as text, not as a formula; bytes that are not
// UTF-8 become U+FFFD. Numbers the listings write themselves are no text fields.
std::string CsvField(std::string_view text);
