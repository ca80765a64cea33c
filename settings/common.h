#pragma once
// Shared text and path routines: the key scramble of the database files, the database path,
// NUL trimming, postal code normalisation, display case and the locale's decimal separator.
#include <string>

namespace qip {

// Rearranges the characters (code points) of a text by their positions only; applied twice it
// gives the text back. The database files store keys and text values this way.
std::string ScrambleText(const std::string& text);
// <local application-data folder>/QIPLarkspan/QIPZipData.mdb
std::string DefaultDatabasePath();
// The text before its first NUL character.
std::string TrimNull(const std::string& text);
// The form the tables store a ZIP or Canadian postal code in. text is cut at its "-" and, for a
// numeric code, to 5 characters (without the zeros the result gets in front).
std::string NormalizePostalCode(std::string& text);
// NEW YORK -> New York: each letter a to z after any other character is upper-cased.
std::string ProperCase(const std::string& text);
// The locale's decimal separator, one character.
std::string DecimalSeparator();

}  // namespace qip
