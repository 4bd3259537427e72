/*
 * Builds the Linux message for a denied device node, including its path.
 */
#include "device/hid_platform.h"

std::string DeniedAccessHint(const std::string& path) {
  return "no permission to open " + path +
         "; install the udev rule 60-tv7r45.rules (see README, \"Running against a real "
         "board\") and plug the board in again";
}
