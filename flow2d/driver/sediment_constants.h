// Constants of the grain classes derived from the sediment conditions (movable bed only):
// diameters in metres, Rubey settling velocities, exchange-layer lengths, mean diameters and
// the critical shear of every class at every node (Iwagaki's relation, hiding by Egiazaroff's
// relation with the Ashida-Michiue limit), and the constants of the suspended classes.
#pragma once

namespace flow2d {

// Class constants, exchange lengths, mean diameters and critical shear. Refuses a grain
// diameter or an "S_S" that is not positive.
void derive_sediment_constants();
// specific_gravity, suspended_class_count and the suspended-load class constants.
void derive_suspended_load_constants();

// Rubey's settling velocity (m/s) of a grain of diameter d (m), submerged relative density s.
double rubey_fall_velocity(double d, double s, double g, double nu);

// Iwagaki's critical friction velocity squared (m2/s2) of a grain of diameter d (m); 0 when
// the grain Reynolds number is not a number.
double iwagaki_critical_velocity_squared(double d, double s, double g, double nu);

// Critical Shields number of a class of diameter d in a mixture of mean diameter dm, whose
// Shields number at dm is tau_m: Egiazaroff's hiding, 0.85 tau_m for d / dm <= 0.4.
double hiding_critical_shields(double d, double dm, double tau_m);

// Exchange-layer length factor of a diameter: 50 below 1 mm, 10 below 10 mm, else 2
// (thresholds single-precision).
double exchange_length_factor(double d);

}  // namespace flow2d
