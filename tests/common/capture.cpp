/*
 * Points std::cout at the string stream while the object lives, then restores the saved buffer.
 */
#include "capture.h"

#include <iostream>

namespace testing_support {

CoutCapture::CoutCapture() : previous_(std::cout.rdbuf(captured_.rdbuf())) {}

CoutCapture::~CoutCapture() { std::cout.rdbuf(previous_); }

}  // namespace testing_support
