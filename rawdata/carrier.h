// Carrier frequencies and wavelengths of the signal types of record 27.
#pragma once
#include <cstdint>


// Frequency in Hz of a signal type for a system; GLONASS bands 0 and 1 are offset by the
// frequency channel. 0 for a signal type without a frequency.
double carrier_frequency(uint8_t system, uint8_t signal_type, int8_t channel);

// Wavelength in m (speed of light / frequency), 0 where the frequency is 0.
double carrier_wavelength(uint8_t system, uint8_t signal_type, int8_t channel);
