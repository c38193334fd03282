// Points, the backbone of a residue and the beta carbon placed from it.
#pragma once

#include <array>
#include <cmath>

namespace terms {

using Vec3 = std::array<double, 3>;

// N, CA, C and O of one residue, in this order.
using Backbone = std::array<Vec3, 4>;
constexpr int kN = 0;
constexpr int kCA = 1;
constexpr int kC = 2;
constexpr int kO = 3;

inline Vec3 operator-(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec3 operator+(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vec3 operator*(double k, const Vec3& a) { return {k * a[0], k * a[1], k * a[2]}; }
inline double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double norm(const Vec3& a) { return std::sqrt(dot(a, a)); }
inline double squared_distance(const Vec3& a, const Vec3& b) {
  const Vec3 d = a - b;
  return dot(d, d);
}

// The beta carbon of a residue placed from its N, CA and C with ideal geometry (for glycine too),
// so that a backbone without side chains and a full residue give the same point.
inline Vec3 beta_carbon(const Backbone& b) {
  const Vec3 ca_from_n = b[kCA] - b[kN];
  const Vec3 c_from_ca = b[kC] - b[kCA];
  const Vec3 normal = cross(ca_from_n, c_from_ca);
  return (-0.58273431 * normal) + (0.56802827 * ca_from_n) + (-0.54067466 * c_from_ca) + b[kCA];
}

}  // namespace terms
