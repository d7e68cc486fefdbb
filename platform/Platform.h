#pragma once

#include <juce_core/juce_core.h>

// The few things the instrument asks of the operating system, in one place.
namespace vantor::platform
{
// The current user's application-data folder (empty when the system reports none); not created.
juce::File applicationDataFolder();

// The variable's value, or fallback when it is not set.
juce::String environmentVariable (const char* name, const juce::String& fallback);

// The variable read as atoi reads text, or fallback when it is not set.
int environmentInt (const char* name, int fallback);

// Milliseconds from a steady, high-resolution clock; only differences mean anything.
double highResolutionMillis() noexcept;

// Reads a decimal integer the way atoi does (leading white space, an optional sign, then digits up
// to the first non-digit; 0 without digits), but saturates at the int range instead of overflowing.
int parseLeadingInt (const char* text) noexcept;
int parseLeadingInt (const juce::String& text) noexcept;
} // namespace vantor::platform
