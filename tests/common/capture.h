// Standard output of code run in the test's own process (a solver's main routine called
// directly): while the object lives, std::cout writes to a string; when it goes, std::cout
// is put back, also when the code in between throws.
//
// Use:
//   testing_support::CoutCapture capture;
//   const int status = korva::run_tsunami_solver({project.string()});
//   EXPECT_EQ(capture.text(), " ...\n");
#pragma once

#include <iosfwd>
#include <sstream>
#include <string>

namespace testing_support {

class CoutCapture {
public:
  CoutCapture();
  CoutCapture(const CoutCapture&) = delete;
  CoutCapture& operator=(const CoutCapture&) = delete;
  ~CoutCapture();
  // What was written to std::cout since the capture began.
  std::string text() const { return captured_.str(); }

private:
  std::ostringstream captured_;
  std::streambuf* previous_ = nullptr;
};

}  // namespace testing_support
