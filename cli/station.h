// The name of this test station, as reports and the history give it.
#pragma once

#include <optional>
#include <string>

#include "cli/record_origin.h"

// The host name; "localhost" when the system gives none.
std::string StationName();

// Where and by whom this program's runs and flashes are made: the station given (else
// StationName()) and the operator, when given; no slot or attempt yet.
RecordOrigin MakeOrigin(const std::optional<std::string>& station,
                        const std::optional<std::string>& operator_name);
