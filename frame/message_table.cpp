/*
 * Turns a run error's number into its message by a linear search of a small fixed table, with one
 * shared text for the numbers it lacks.
 */
#include "frame/message_table.h"

#include <algorithm>
#include <array>
#include <utility>

namespace velmox::frame {

namespace {

constexpr std::array<std::pair<ErrorNumber, std::string_view>, 4> kMessageTable = {{
    {kIllegalFunctionCall, "Illegal function call"},
    {kOverflow, "Overflow"},
    {kOutOfMemory, "Out of memory"},
    {kDivisionByZero, "Division by zero"},
}};

}  // namespace

std::string_view MessageOf(ErrorNumber error) {
  const auto* entry = std::find_if(kMessageTable.begin(), kMessageTable.end(),
                                   [error](const auto& row) { return row.first == error; });
  // Both outcomes view string literals, so the result stays valid for the whole run.
  return entry != kMessageTable.end() ? entry->second : "Unprintable error";
}

}  // namespace velmox::frame
