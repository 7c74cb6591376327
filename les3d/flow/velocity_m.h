// Adams-Bashforth momentum predictors of the three velocity components.
#pragma once

namespace les3d {

// Predicts u from uo with the explicit right-hand sides Hu and Huo.
void XVELOCITY();

// Predicts v likewise.
void YVELOCITY();

// Predicts w likewise.
void ZVELOCITY();

}  // namespace les3d
