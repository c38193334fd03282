// Scores pattern codes with a network several patterns at a time: each lane of a vector holds one
// pattern, so that every weight is loaded once for all of them. Each pattern's sums add the same
// products in the same order as the library's fann_run, and the clipping and the activation are
// the library's formulas, so every score is the float that fann_run gives, bit for bit. A network
// of another kind (shortcut or sparse connections, an activation not handled here) is run by
// fann_run, one pattern at a time.
#pragma once

#include <floatfann.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "patterns/teaching_data.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define CPANN_SCORER_AVX 1
#endif

class PatternScorer {
 public:
  // Patterns scored together.
  static constexpr std::size_t kLanes = 8;

  // The network must outlive the scorer. The lanes run on the processor's 256-bit vector
  // instructions when it has them and allow_avx is true, and on plain code otherwise.
  explicit PatternScorer(struct fann* network, bool allow_avx = true) : network_(network) {
    in_lanes_ = take_layers();
#ifdef CPANN_SCORER_AVX
    avx_ = allow_avx && __builtin_cpu_supports("avx") != 0;
#else
    static_cast<void>(allow_avx);
#endif
  }

  PatternScorer(const PatternScorer&) = delete;
  PatternScorer& operator=(const PatternScorer&) = delete;
  ~PatternScorer() {
    std::free(values_);
    std::free(input_table_);
  }

  // Whether the patterns are scored in lanes (false: one fann_run per pattern).
  bool in_lanes() const { return in_lanes_; }

  // Whether the lanes run on the processor's 256-bit vector instructions.
  bool uses_avx() const { return in_lanes_ && avx_; }

  // scores[i] is the first output of fann_run for the input vector of codes[i], i < count.
  void score(const std::uint64_t* codes, std::size_t count, float* scores) {
    if (!in_lanes_) {
      InputVector input;
      for (std::size_t i = 0; i < count; ++i) {
        fill_input_vector(codes[i], input);
        scores[i] = fann_run(network_, input.data())[0];
      }
      return;
    }
    std::uint64_t block[kLanes];
    float block_scores[kLanes];
    for (std::size_t first = 0; first < count; first += kLanes) {
      const std::size_t lanes = count - first < kLanes ? count - first : kLanes;
      for (std::size_t lane = 0; lane < kLanes; ++lane) {
        block[lane] = codes[first + (lane < lanes ? lane : 0)];
      }
#ifdef CPANN_SCORER_AVX
      if (avx_) {
        run_avx(block, block_scores);
      } else {
        run_plain(block, block_scores);
      }
#else
      run_plain(block, block_scores);
#endif
      for (std::size_t lane = 0; lane < lanes; ++lane) scores[first + lane] = block_scores[lane];
    }
  }

  // The activation of the library for one sum, as fann_run computes it in single precision: the
  // sigmoids through the double-precision exp of the C library, then rounded to float.
  static float activate(unsigned function, float sum) {
    switch (function) {
      case FANN_LINEAR:
        return sum;
      case FANN_THRESHOLD:
        return sum < 0 ? 0.0f : 1.0f;
      case FANN_THRESHOLD_SYMMETRIC:
        return sum < 0 ? -1.0f : 1.0f;
      case FANN_SIGMOID:
        return static_cast<float>(1.0f / (1.0f + std::exp(static_cast<double>(-2.0f * sum))));
      case FANN_SIGMOID_SYMMETRIC:
        return static_cast<float>(2.0f / (1.0f + std::exp(static_cast<double>(-2.0f * sum))) -
                                  1.0f);
      case FANN_LINEAR_PIECE:
        return sum < 0 ? 0.0f : (sum > 1 ? 1.0f : sum);
      case FANN_LINEAR_PIECE_SYMMETRIC:
        return sum < -1 ? -1.0f : (sum > 1 ? 1.0f : sum);
      case FANN_ELLIOT:
        return ((sum) / 2.0f) / (1.0f + (sum > 0 ? sum : -sum)) + 0.5f;
      case FANN_ELLIOT_SYMMETRIC:
        return (sum) / (1.0f + (sum > 0 ? sum : -sum));
      default:
        return sum;
    }
  }

  // Whether activate() computes this activation function.
  static bool handles(unsigned function) {
    switch (function) {
      case FANN_LINEAR:
      case FANN_THRESHOLD:
      case FANN_THRESHOLD_SYMMETRIC:
      case FANN_SIGMOID:
      case FANN_SIGMOID_SYMMETRIC:
      case FANN_LINEAR_PIECE:
      case FANN_LINEAR_PIECE_SYMMETRIC:
      case FANN_ELLIOT:
      case FANN_ELLIOT_SYMMETRIC:
        return true;
      default:
        return false;
    }
  }

  // One float per pattern. The vectors are the compiler's own, so the plain build runs them on
  // whatever the target has (two 128-bit halves on x86-64 without AVX, scalar code elsewhere).
  // Aligned to their size in every build: without the attribute a plain x86-64 build aligns them
  // to 16 bytes, while the 256-bit code assumes 32.
  typedef float Lanes
      __attribute__((vector_size(kLanes * sizeof(float)), aligned(kLanes * sizeof(float))));

 private:
  // A neuron after the input layer: its connections go to the first `connections` values of the
  // layer before it, their weights start at `first_weight`. A neuron without connections is a
  // bias neuron, whose value is 1.
  struct Neuron {
    std::size_t connections;
    std::size_t first_weight;
    float steepness;
    unsigned activation;
  };

  // A layer's neurons, bias neurons included, in the library's order.
  using Layer = std::vector<Neuron>;

  // Copies the layout and weights of a fully connected layered network; false for any other.
  bool take_layers() {
    const struct fann* const network = network_;
    if (network->network_type != FANN_NETTYPE_LAYER || !(network->connection_rate >= 1)) {
      return false;
    }
    if (network->num_input != kInputCount || network->num_output < 1) return false;
    std::size_t before = static_cast<std::size_t>(network->first_layer->last_neuron -
                                                  network->first_layer->first_neuron);
    if (before != kInputCount + 1) return false;
    for (const struct fann_layer* layer = network->first_layer + 1; layer != network->last_layer;
         ++layer) {
      Layer neurons;
      for (const struct fann_neuron* neuron = layer->first_neuron; neuron != layer->last_neuron;
           ++neuron) {
        const std::size_t connections = neuron->last_con - neuron->first_con;
        if (connections > before) return false;
        if (connections > 0 && !handles(neuron->activation_function)) return false;
        neurons.push_back({connections, weights_.size(), neuron->activation_steepness,
                           static_cast<unsigned>(neuron->activation_function)});
        weights_.insert(weights_.end(), network->weights + neuron->first_con,
                        network->weights + neuron->last_con);
      }
      if (neurons.empty()) return false;
      before = neurons.size();
      widest_ = before > widest_ ? before : widest_;
      layers_.push_back(std::move(neurons));
    }
    if (layers_.empty() || layers_.back().size() < network->num_output) return false;
    widest_ = widest_ > kInputCount + 1 ? widest_ : kInputCount + 1;
    input_table_ = static_cast<Lanes*>(std::aligned_alloc(alignof(Lanes), 256 * sizeof(Lanes)));
    if (input_table_ == nullptr) throw std::bad_alloc();
    for (unsigned byte = 0; byte < 256; ++byte) {
      for (std::size_t lane = 0; lane < kLanes; ++lane) {
        input_table_[byte][lane] = ((byte >> lane) & 1) != 0 ? 1.0f : -1.0f;
      }
    }
    values_ = static_cast<Lanes*>(std::aligned_alloc(alignof(Lanes), 2 * widest_ * sizeof(Lanes)));
    if (values_ == nullptr) throw std::bad_alloc();
    return true;
  }

 public:
  // activate() on every lane. The symmetric sigmoid, the one teach gives its networks, is first
  // computed on all lanes together with an exp of the program's own (see sigmoid_symmetric_lanes);
  // a lane whose float that cannot settle, and the plain sigmoid, call the C library's exp.
  __attribute__((always_inline)) inline static void activate_lanes(unsigned function,
                                                                   const Lanes& sum, Lanes& value) {
    if (function == FANN_SIGMOID_SYMMETRIC) {
      std::uint32_t unsettled = sigmoid_symmetric_lanes(sum, value);
      while (unsettled != 0) {
        const unsigned lane = static_cast<unsigned>(__builtin_ctz(unsettled));
        value[lane] = activate(function, sum[lane]);
        unsettled &= unsettled - 1;
      }
      return;
    }
    for (std::size_t lane = 0; lane < kLanes; ++lane) value[lane] = activate(function, sum[lane]);
  }

  typedef double Doubles __attribute__((vector_size(4 * sizeof(double)), aligned(32)));
  typedef std::uint64_t Integers
      __attribute__((vector_size(4 * sizeof(std::uint64_t)), aligned(32)));

  // The library's symmetric sigmoid, float(2 / (1 + exp(-2 s)) - 1) in double precision, on
  // every lane, with exp computed here rather than by the C library: Cody and Waite's reduction
  // x = k ln 2 + r, |r| <= 0.35, and the Taylor polynomial of degree 13 of exp(r), whose relative
  // error, rounding included, stays below 2^-49 for |x| <= 700. The C library's exp is within
  // 2^-52 of the true value, so the two exps differ by less than 2^-45 relatively, and the two
  // doubles 2 / (1 + e) - 1 by less than 2^-42 in absolute terms. Where every double within 2^-41
  // of the one computed here rounds to the same float, that float is the library's; the lanes
  // where it is not (an edge between two floats nearby, |x| above 700, NaN) are returned as bits
  // of a mask, their values left for the caller.
  __attribute__((always_inline)) inline static std::uint32_t sigmoid_symmetric_lanes(
      const Lanes& sum, Lanes& value) {
    std::uint32_t unsettled = 0;
    for (std::size_t half = 0; half < kLanes; half += 4) {
      Doubles x;
      for (std::size_t i = 0; i < 4; ++i) x[i] = static_cast<double>(-2.0f * sum[half + i]);
      const Doubles shifted = x * 1.4426950408889634 + 0x1.8p52;
      const Doubles k = shifted - 0x1.8p52;
      const Doubles r = (x - k * 0.693147180369123816490) - k * 1.90821492927058770002e-10;
      // The polynomial by Estrin's scheme, whose short chains of dependent operations let the
      // lanes of several neurons overlap.
      const Doubles r2 = r * r;
      const Doubles r4 = r2 * r2;
      const Doubles r8 = r4 * r4;
      const Doubles a0 = 1.0 + r;
      const Doubles a1 = 1.0 / 2.0 + r * (1.0 / 6.0);
      const Doubles a2 = 1.0 / 24.0 + r * (1.0 / 120.0);
      const Doubles a3 = 1.0 / 720.0 + r * (1.0 / 5040.0);
      const Doubles a4 = 1.0 / 40320.0 + r * (1.0 / 362880.0);
      const Doubles a5 = 1.0 / 3628800.0 + r * (1.0 / 39916800.0);
      const Doubles a6 = 1.0 / 479001600.0 + r * (1.0 / 6227020800.0);
      const Doubles b0 = a0 + r2 * a1;
      const Doubles b1 = a2 + r2 * a3;
      const Doubles b2 = a4 + r2 * a5;
      const Doubles c0 = b0 + r4 * b1;
      const Doubles c1 = b2 + r4 * a6;
      const Doubles p = c0 + r8 * c1;
      Integers bits;
      std::memcpy(&bits, &shifted, sizeof bits);
      // The low bits of the shifted sum hold k; 2^k is built from its exponent field.
      bits = (bits - 0x4338000000000000ULL + 1023) << 52;
      Doubles scale;
      std::memcpy(&scale, &bits, sizeof scale);
      const Doubles e = p * scale;
      const Doubles y = 2.0f / (1.0f + e) - 1.0f;
      const Doubles low = y - 0x1p-41;
      const Doubles high = y + 0x1p-41;
      for (std::size_t i = 0; i < 4; ++i) {
        const float settled = static_cast<float>(low[i]);
        value[half + i] = settled;
        if (!(x[i] <= 700.0 && x[i] >= -700.0) || settled != static_cast<float>(high[i])) {
          unsettled |= std::uint32_t{1} << (half + i);
        }
      }
    }
    return unsettled;
  }

 private:
  // The 8 x 8 bit matrix in the bytes of x transposed: bit b of byte j goes to bit j of byte b.
  static std::uint64_t transpose_bits(std::uint64_t x) {
    std::uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAULL;
    x ^= t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCULL;
    x ^= t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ULL;
    x ^= t ^ (t << 28);
    return x;
  }

  // The sums of the products of N neurons with the same number of connections, each in
  // fann_run's order (see run_lanes), stored into sums.
  template <std::size_t N>
  __attribute__((always_inline)) inline void sum_products(const Neuron* neurons, const Lanes* v,
                                                          Lanes* sums) const {
    const std::size_t count = neurons[0].connections;
    const float* w[N];
    Lanes sum[N];
    for (std::size_t n = 0; n < N; ++n) {
      w[n] = weights_.data() + neurons[n].first_weight;
      sum[n] = Lanes{};
    }
    switch (count & 3) {
      case 3:
        for (std::size_t n = 0; n < N; ++n) sum[n] += w[n][2] * v[2];
        [[fallthrough]];
      case 2:
        for (std::size_t n = 0; n < N; ++n) sum[n] += w[n][1] * v[1];
        [[fallthrough]];
      case 1:
        for (std::size_t n = 0; n < N; ++n) sum[n] += w[n][0] * v[0];
        break;
      default:
        break;
    }
    for (std::size_t i = count & 3; i < count; i += 4) {
      const Lanes v0 = v[i];
      const Lanes v1 = v[i + 1];
      const Lanes v2 = v[i + 2];
      const Lanes v3 = v[i + 3];
      for (std::size_t n = 0; n < N; ++n) {
        sum[n] += w[n][i] * v0 + w[n][i + 1] * v1 + w[n][i + 2] * v2 + w[n][i + 3] * v3;
      }
    }
    for (std::size_t n = 0; n < N; ++n) sums[n] = sum[n];
  }

  // The first output for each of kLanes codes, the sums in fann_run's order: the one to three
  // products past the last multiple of four first, from the highest down, then groups of four,
  // each group summed from its first product before it is added.
  __attribute__((always_inline)) inline void run_lanes(const std::uint64_t* codes, float* scores) {
    Lanes* before = values_;
    Lanes* after = values_ + widest_;
    // Byte r of the codes, as a matrix of 8 x 8 bits (code j in byte j), transposed so that byte
    // b holds bit 8r + b of every code, one bit per lane; a table turns such a byte into the
    // lanes' input values.
    static_assert(kLanes == 8, "the input values are made eight codes at a time");
    for (unsigned row = 0; row * 8 < kInputCount; ++row) {
      std::uint64_t bits = 0;
      for (std::size_t lane = 0; lane < kLanes; ++lane) {
        bits |= ((codes[lane] >> (8 * row)) & 0xFF) << (8 * lane);
      }
      bits = transpose_bits(bits);
      for (unsigned b = 0; b < 8 && 8 * row + b < kInputCount; ++b) {
        before[8 * row + b] = input_table_[(bits >> (8 * b)) & 0xFF];
      }
    }
    const Lanes one = Lanes{} + 1.0f;
    before[kInputCount] = one;
    for (const Layer& layer : layers_) {
      // The sums first, four neurons at a time where four neighbours have as many connections,
      // so that each value of the layer before is loaded once for them and their four chains of
      // additions run side by side.
      std::size_t k = 0;
      while (k < layer.size()) {
        const std::size_t count = layer[k].connections;
        if (k + 4 <= layer.size() && count > 0 && layer[k + 1].connections == count &&
            layer[k + 2].connections == count && layer[k + 3].connections == count) {
          sum_products<4>(&layer[k], before, after + k);
          k += 4;
        } else {
          sum_products<1>(&layer[k], before, after + k);
          k += 1;
        }
      }
      for (std::size_t j = 0; j < layer.size(); ++j) {
        const Neuron& neuron = layer[j];
        if (neuron.connections == 0) {
          after[j] = one;
          continue;
        }
        const Lanes sum = neuron.steepness * after[j];
        const float max_sum = 150 / neuron.steepness;
        Lanes clipped;
        for (std::size_t lane = 0; lane < kLanes; ++lane) {
          float x = sum[lane];
          if (x > max_sum) {
            x = max_sum;
          } else if (x < -max_sum) {
            x = -max_sum;
          }
          clipped[lane] = x;
        }
        Lanes value;
        activate_lanes(neuron.activation, clipped, value);
        after[j] = value;
      }
      Lanes* const swapped = before;
      before = after;
      after = swapped;
    }
    for (std::size_t lane = 0; lane < kLanes; ++lane) scores[lane] = before[0][lane];
  }

  void run_plain(const std::uint64_t* codes, float* scores) { run_lanes(codes, scores); }

#ifdef CPANN_SCORER_AVX
  __attribute__((target("avx"))) void run_avx(const std::uint64_t* codes, float* scores) {
    run_lanes(codes, scores);
  }
#endif

  struct fann* network_;
  bool in_lanes_ = false;
  bool avx_ = false;
  std::vector<Layer> layers_;
  std::vector<float> weights_;
  // The values of two layers, each widest_ vectors long: the layer before and the one computed.
  // Allocated with the vectors' alignment, which a standard container does not promise.
  Lanes* values_ = nullptr;
  // The input values of the lanes for each byte of their bits, bit j for lane j.
  Lanes* input_table_ = nullptr;
  std::size_t widest_ = 0;
};
