// Basic scalar types of the host class library.
#pragma once
#include <cstddef>
#include <cstdint>

namespace pcl {
using int8 = std::int8_t;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using size_type = std::size_t;
using distance_type = std::ptrdiff_t;
} // namespace pcl
