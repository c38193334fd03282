// The compiled part of the structure library's PDB and mmCIF writers, which its headers leave to
// one source file of the program that uses them.
#define GEMMI_WRITE_IMPLEMENTATION
#include <gemmi/to_mmcif.hpp>
#include <gemmi/to_pdb.hpp>
