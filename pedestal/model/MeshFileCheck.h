#pragma once
#include <string>
#include <string_view>

// Checks of mesh file bytes made before the bytes reach VTK's readers, which
// size their arrays from header counts and trust every list length. Each returns
// true when the layout is consistent with the file's size; otherwise false with
// the reason in `why`.

// PLY: header syntax, element counts against the bytes left, and (binary and
// ASCII) every list length of every element against its record.
bool CheckPlyBytes(std::string_view bytes, std::string& why);

// OBJ: vertex, texture and normal lines of numbers, and every face, line and
// point index naming an item the file holds (in one form throughout a face).
bool CheckObjBytes(std::string_view bytes, std::string& why);

// STL: a file the binary reader takes must hold the triangles its count claims.
bool CheckStlBytes(std::string_view bytes, std::string& why);
