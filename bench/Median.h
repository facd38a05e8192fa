#pragma once
// The figure the drivers print of their rounds.

#include <algorithm>
#include <vector>

namespace kvbench {

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace kvbench
