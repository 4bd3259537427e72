// The name of this test station, as reports and the history give it.
#pragma once

#include <optional>
#include <string>

#include "cli/record_origin.h"

// Where and by whom this program's runs and flashes are made: the station given (else
// StationName() of base/host_name.h) and the operator, when given; no slot or attempt yet.
RecordOrigin MakeOrigin(const std::optional<std::string>& station,
                        const std::optional<std::string>& operator_name);
