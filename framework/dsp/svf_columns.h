// State-variable filters kept as columns: field f of filter i in f[i], so
// that the fields of neighbouring filters load as one lane vector. For pools
// and staging records that lane kernels run straight from (SvfLanes::load
// and store in framework/dsp/lane_kernels.h read and write them W at a time).
//
//   SvfColumns<N> c;            // no initialiser: value-initialise it (= {})
//                               // or put every filter a kernel reads
//   c.put(i, svf);              // filter i: every field of svf
//   c.take(i, svf);             // filter i's two states back into svf (a
//                               // kernel never changes a coefficient)
//   c.move(from, to);           // filter `from`'s fields into `to`
//
// Threads: plain values, safe anywhere; nothing allocates.
#pragma once

#include "framework/dsp/filters.h"

namespace lumbra {

template <int N>
struct SvfColumns {
    float ic1[N], ic2[N], k[N], a1[N], a2[N], a3[N];

    void put(int i, const Svf& f) {
        ic1[i] = f.ic1;
        ic2[i] = f.ic2;
        k[i] = f.k;
        a1[i] = f.a1;
        a2[i] = f.a2;
        a3[i] = f.a3;
    }
    void take(int i, Svf& f) const {
        f.ic1 = ic1[i];
        f.ic2 = ic2[i];
    }
    void move(int from, int to) {
        for (float* field : {ic1, ic2, k, a1, a2, a3}) field[to] = field[from];
    }
};

}  // namespace lumbra
