#!/usr/bin/env python3
"""Writes a compiled resource bundle as a C++ byte array."""
import sys

data = open(sys.argv[1], "rb").read()
rows = [", ".join(str(b) for b in data[i:i + 24]) for i in range(0, len(data), 24)]
with open(sys.argv[2], "w") as out:
    out.write("// Generated from the compiled UI bundle; do not edit.\n")
    out.write("#include <cstddef>\n\nnamespace vexl::ui {\n")
    out.write(f"alignas(8) extern const unsigned char kBundle[{len(data)}] = {{\n")
    out.write(",\n".join(rows))
    out.write("\n};\n")
    out.write(f"extern const std::size_t kBundleSize = {len(data)};\n}}\n")
