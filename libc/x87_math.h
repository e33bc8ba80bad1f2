// Floating-point functions computed on the x87 unit in extended precision;
// each returns the unit's result as a double. Domain errors give NaN.
#pragma once

namespace tarnlibc {

double sin(double x);
double cos(double x);
double tan(double x);
double sqrt(double x);
double atan(double x);
double atan2(double y, double x);
double acos(double x);
double fabs(double x);
// Splits x into an integer part (stored) and a fraction (returned), both
// with the sign of x. The integer part is taken as a 32-bit integer.
double modf(double x, double* integerPart);
// The largest whole number not above x, computed through a 32-bit integer.
double floor(double x);

}  // namespace tarnlibc
