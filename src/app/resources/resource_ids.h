#pragma once
// Identifiers of the program's resources, shared by the resource script and the code.

#define IDI_RUVELTA 1
#define IDI_CLOSE_GLYPH 3
