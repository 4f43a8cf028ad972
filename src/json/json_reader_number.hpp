// Reading a JSON number and sorting it into the kind its value needs.
#pragma once

#include <cstdint>

#include "json/json_reader_problem.hpp"

namespace zolva::json_reader {

struct NumberToken {
  enum class Kind { non_negative_integer, negative_integer, floating };
  Kind kind = Kind::non_negative_integer;
  std::uint64_t non_negative = 0;  // when kind == non_negative_integer
  std::int64_t negative = 0;       // when kind == negative_integer
  double floating = 0;             // when kind == floating
};

// Reads the number starting at `p` (a '-' or a digit). Integers without fraction or exponent
// are non_negative_integer when they fit in 64 unsigned bits, negative_integer when they are
// -2^63..-1; "-0", the other integers and everything with a fraction or an exponent are
// floating (correctly rounded; underflow gives a zero of the number's sign). Returns the
// position after the number, or null with `problem` set; a number too large for a double is
// refused with "number overflow parsing '<number>'".
[[nodiscard]] const char* read_number(const char* p, const char* end, NumberToken& out,
                                      ReadProblem& problem);

}  // namespace zolva::json_reader
