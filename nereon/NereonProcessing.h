// PC-side processing of Nereon spectra after calibration: smoothing along
// wavelength (boxcar or Gaussian) and resampling onto an even wavelength grid.
#pragma once

#include <cstdint>

namespace lumora {

struct TNXRecord;

enum NereonFilterType : int32_t { FilterNone = 0, FilterBoxcar = 1, FilterGaussian = 2 };

// Grids with more points than this are refused (the record stays on its own
// wavelengths).
inline constexpr int32_t maxSubsamplePoints = 32767;

// The even wavelength grid that subsampling lays over a record: from `first`
// in steps of `increment` up to `last`, where a first or last of 0 or less
// stands for the record's own first or last wavelength. Processing and the
// processing options' OK both count the points here, so what OK accepts is
// what processing applies.
struct SubsampleGrid {
    float start = 0;   // first output wavelength
    float end = 0;     // no output point lies beyond it
    double points = 0; // points of the grid, with the allowance below
    bool fits() const { return points <= maxSubsamplePoints; }
};
// `increment` must be above 0. First, last and increment each carry the
// rounding of their decimal texts to float, which can leave a whole number of
// increments a hair short (850 - 350 is 4999.9999 increments of 0.1f): the
// count allows a few float steps of each.
SubsampleGrid subsampleGrid(float first, float last, float increment, float recordFirst, float recordLast);
// True when the grid's ends come from each record (a first or last of 0 or less).
inline bool gridDependsOnRecord(float first, float last)
{
    return !(first > 0.0f) || !(last > 0.0f);
}

// Smooths `record` with a filter of `width` nm (less what the instrument
// already applied) and, when first, last or increment is above 0, resamples
// it onto first + k * increment up to last. Changes the record in place.
void filterSpectrum(
    TNXRecord* record, int32_t filterType, float first, float last, float increment, float width);

} // namespace lumora
