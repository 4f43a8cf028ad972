// A single-pass JSON reader that builds nlohmann values directly, for both the key-sorted and
// the declaration-ordered value types. Open containers are tracked on an explicit stack bounded
// by max_json_depth, so no input makes it recurse.
#pragma once

#include <array>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "json/json.hpp"
#include "json/json_reader_number.hpp"
#include "json/json_reader_problem.hpp"
#include "json/json_reader_string.hpp"

namespace zolva::json_reader {

// Gives each key of a declaration-ordered object one member: in the place where the key came
// first, with the value it came with last.
void merge_repeated_keys(OrderedJson::object_t& members);

template <class J>
class JsonReader {
 public:
  // Refuses a document of more than `max_values` values (every scalar, array and object counts).
  JsonReader(std::string_view text, std::size_t max_values)
      : text_(text), p_(text.data()), end_(text.data() + text.size()), values_left_(max_values), max_values_(max_values) {}

  // Reads the whole text as one value. Throws nothing but std::bad_alloc.
  Result<J> read();

 private:
  using ArrayT = typename J::array_t;
  using ObjectT = typename J::object_t;
  using value_t = nlohmann::detail::value_t;
  static constexpr bool keeps_text_order = std::is_same_v<J, nlohmann::ordered_json>;

  // A container whose closing bracket is still to come. Objects are filled in place (their
  // members never move while a member's value is being read). The elements of an array wait on
  // `elements_` until the array closes, so that it is built at its final size.
  struct OpenContainer {
    ObjectT* object;            // null for an array
    J* destination;             // array: where it goes when closed; null: onto `elements_`
    std::size_t first_element;  // array: index of its first element in `elements_`
  };
  // Where the value being read goes.
  enum class Target { root, element, member };

  void skip_whitespace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  // Builds the value being read in its place and returns it.
  template <class... Args>
  J& put(Args&&... args);
  template <class... Args>
  J& put_member(Args&&... args);
  bool stop(const char* where, std::string what) {
    problem_ = {where, std::move(what)};
    return false;
  }
  // A problem at the current byte; at the end of the text, running out is the problem.
  bool expected(const char* what) {
    return stop(p_, p_ == end_ ? "unexpected end of input" : what);
  }
  Result<J> failure() const { return fail(describe_problem(text_, problem_)); }

  bool open_container(bool& empty);
  void close_array(const OpenContainer& array);
  bool read_scalar();
  bool read_literal(std::string_view word);
  // Reads `"key":` at the current byte and makes that member the target.
  bool open_member(ObjectT& members, const char* expectation);

  std::string_view text_;
  const char* p_;
  const char* end_;
  J root_;
  Target target_ = Target::root;
  ObjectT* member_of_ = nullptr;  // the object of a Target::member
  std::string_view key_;          // the key of a Target::member
  std::vector<J> elements_;
  std::array<OpenContainer, max_json_depth> open_;  // outermost first; the first depth_ are set
  std::size_t depth_ = 0;
  std::string key_scratch_;    // the decoded key, when it has escapes
  std::string value_scratch_;  // the decoded string value, when it has escapes
  std::size_t values_left_;
  std::size_t max_values_;
  ReadProblem problem_;
};

template <class J>
Result<J> JsonReader<J>::read() {
  if (text_.starts_with("\xEF\xBB\xBF")) p_ += 3;  // a UTF-8 byte-order mark
  for (;;) {
    // Read a value into the target.
    skip_whitespace();
    if (values_left_ == 0) {
      stop(p_, "more than " + std::to_string(max_values_) + " values");
      return failure();
    }
    --values_left_;
    if (p_ != end_ && (*p_ == '[' || *p_ == '{')) {
      bool empty = false;
      if (!open_container(empty)) return failure();
      if (!empty) continue;  // read the first element
      // The loop below closes the empty container.
    } else if (!read_scalar()) {
      return failure();
    }

    // A value is complete: close the containers it completes, then move on to the next value.
    for (;;) {
      skip_whitespace();
      if (depth_ == 0) {
        if (p_ != end_) {
          stop(p_, "unexpected text after the value");
          return failure();
        }
        return std::move(root_);
      }
      const OpenContainer& open = open_[depth_ - 1];
      const char c = p_ == end_ ? '\0' : *p_;
      if (open.object == nullptr) {
        if (c == ',') {
          ++p_;
          target_ = Target::element;
          break;
        }
        if (c != ']') {
          expected("expected ',' or ']'");
          return failure();
        }
        ++p_;
        close_array(open);
      } else {
        if (c == ',') {
          ++p_;
          skip_whitespace();
          if (!open_member(*open.object, "expected string key")) return failure();
          break;
        }
        if (c != '}') {
          expected("expected ',' or '}'");
          return failure();
        }
        ++p_;
        if constexpr (keeps_text_order) merge_repeated_keys(*open.object);
      }
      --depth_;
    }
  }
}

template <class J>
template <class... Args>
J& JsonReader<J>::put(Args&&... args) {
  switch (target_) {
    case Target::element:
      return elements_.emplace_back(std::forward<Args>(args)...);
    case Target::member:
      return put_member(std::forward<Args>(args)...);
    case Target::root:
      break;
  }
  root_ = J(std::forward<Args>(args)...);
  return root_;
}

template <class J>
template <class... Args>
J& JsonReader<J>::put_member(Args&&... args) {
  ObjectT& members = *member_of_;
  if constexpr (keeps_text_order) {
    // Repeated keys are merged when the object closes.
    return members
        .emplace_back(std::piecewise_construct, std::forward_as_tuple(key_),
                      std::forward_as_tuple(std::forward<Args>(args)...))
        .second;
  } else {
    // Keys in ascending order (the common case) go in at the end without a search. The last
    // value of a repeated key replaces the earlier one.
    auto place = members.end();
    if (!members.empty() && !(members.rbegin()->first < key_)) {
      place = members.lower_bound(key_);
      if (place->first == key_) {
        place->second = J(std::forward<Args>(args)...);
        return place->second;
      }
    }
    return members
        .emplace_hint(place, std::piecewise_construct, std::forward_as_tuple(key_),
                      std::forward_as_tuple(std::forward<Args>(args)...))
        ->second;
  }
}

// Opens the container whose bracket is at the current byte and moves to its first element (or
// to the value of its first member), or, when `empty`, to its closing bracket.
template <class J>
bool JsonReader<J>::open_container(bool& empty) {
  if (depth_ == max_json_depth) {
    return stop(p_, "nesting deeper than " + std::to_string(max_json_depth) + " levels");
  }
  if (*p_ == '[') {
    J* destination = target_ == Target::element ? nullptr : &put(nullptr);
    if (elements_.capacity() == 0) elements_.reserve(16);
    open_[depth_++] = {nullptr, destination, elements_.size()};
    target_ = Target::element;
    ++p_;
    skip_whitespace();
    empty = p_ != end_ && *p_ == ']';
    return true;
  }
  // The object stays where it is put; its members stay in the same place when the value moves.
  ObjectT* members = put(value_t::object).template get_ptr<ObjectT*>();
  open_[depth_++] = {members, nullptr, 0};
  ++p_;
  skip_whitespace();
  empty = p_ != end_ && *p_ == '}';
  if (empty) return true;
  return open_member(*members, "expected string key or '}'");
}

template <class J>
void JsonReader<J>::close_array(const OpenContainer& array) {
  const auto first = elements_.begin() + static_cast<std::ptrdiff_t>(array.first_element);
  J value(value_t::array);
  value.template get_ptr<ArrayT*>()->assign(std::make_move_iterator(first),
                                            std::make_move_iterator(elements_.end()));
  elements_.erase(first, elements_.end());
  if (array.destination != nullptr) {
    *array.destination = std::move(value);
  } else {
    elements_.push_back(std::move(value));
  }
}

template <class J>
bool JsonReader<J>::read_scalar() {
  if (p_ == end_) return stop(end_, "unexpected end of input");
  switch (*p_) {
    case '"': {
      std::string_view content;
      const char* next = read_string_body(p_ + 1, end_, value_scratch_, content, problem_);
      if (next == nullptr) return false;
      p_ = next;
      put(content);
      return true;
    }
    case 't':
      if (!read_literal("true")) return false;
      put(true);
      return true;
    case 'f':
      if (!read_literal("false")) return false;
      put(false);
      return true;
    case 'n':
      if (!read_literal("null")) return false;
      put(nullptr);
      return true;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': {
      NumberToken number;
      const char* next = read_number(p_, end_, number, problem_);
      if (next == nullptr) return false;
      p_ = next;
      switch (number.kind) {
        case NumberToken::Kind::non_negative_integer:
          put(static_cast<typename J::number_unsigned_t>(number.non_negative));
          break;
        case NumberToken::Kind::negative_integer:
          put(static_cast<typename J::number_integer_t>(number.negative));
          break;
        case NumberToken::Kind::floating:
          put(static_cast<typename J::number_float_t>(number.floating));
          break;
      }
      return true;
    }
    default:
      return expected("expected value");
  }
}

template <class J>
bool JsonReader<J>::read_literal(std::string_view word) {
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (p_ + i == end_) return stop(end_, "unexpected end of input");
    if (p_[i] != word[i]) return stop(p_ + i, "invalid literal");
  }
  p_ += word.size();
  return true;
}

template <class J>
bool JsonReader<J>::open_member(ObjectT& members, const char* expectation) {
  if (p_ == end_ || *p_ != '"') return expected(expectation);
  const char* next = read_string_body(p_ + 1, end_, key_scratch_, key_, problem_);
  if (next == nullptr) return false;
  p_ = next;
  skip_whitespace();
  if (p_ == end_ || *p_ != ':') return expected("expected ':'");
  ++p_;
  target_ = Target::member;
  member_of_ = &members;
  return true;
}

}  // namespace zolva::json_reader
