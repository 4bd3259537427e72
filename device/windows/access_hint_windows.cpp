/*
 * Builds the message that names a refused path and suggests two remedies.
 */
#include "device/hid_platform.h"

std::string DeniedAccessHint(const std::string& path) {
  return "Windows refuses access to " + path +
         "; close any other program that has the board open (or plug the board in again) and "
         "try again";
}
