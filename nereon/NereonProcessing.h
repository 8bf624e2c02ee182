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

// Smooths `record` with a filter of `width` nm (less what the instrument
// already applied) and, when first, last or increment is above 0, resamples
// it onto first + k * increment up to last. Changes the record in place.
void filterSpectrum(
    TNXRecord* record, int32_t filterType, float first, float last, float increment, float width);

} // namespace lumora
