// The driving body force that holds the requested discharge.
#pragma once

namespace les3d {

// Sets fx, fy, fz for the step from the discharge through the fluid part of the section.
void FORCES();

}  // namespace les3d
