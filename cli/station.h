// The name of this test station, as reports and the history give it.
#pragma once

#include <string>

// The host name; "localhost" when the system gives none.
std::string StationName();
