// Fixed-width columns, laid out as printf lays them out, for the lines the
// report writes by the hundred thousand.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Appends `text` padded with blanks on the right to `width` columns, as
// "%-Ns" prints it (a longer text whole).
void PutLeft(std::string& line, std::string_view text, std::size_t width);

// The same for a name: padded by characters, not bytes, so that a name
// outside ASCII fills its column as its characters show on a terminal (see
// CharacterCount). An ASCII name is laid out as PutLeft lays it out.
void PutNameLeft(std::string& line, std::string_view name, std::size_t width);

// Appends `number` right-aligned in `width` columns, as "%Nlld" prints it
// (a longer number whole).
void PutRight(std::string& line, long long number, std::size_t width);
