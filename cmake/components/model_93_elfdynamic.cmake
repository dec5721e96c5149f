# What a shared library asks of the loader, read from its dynamic section with libelf; the firmware
# library binding judges a library's companions with it. It needs no Qt: built like the settings
# file's reader, so that the fuzz configuration has it too.
pkg_check_modules(LIBELF REQUIRED IMPORTED_TARGET libelf)
qrb_component(model elf_dynamic
  SOURCES ui/platform/ElfDynamic.cpp
  LIBS PkgConfig::LIBELF)
qrb_test(elf_dynamic_test
  SOURCES tests/ui/platform/ElfDynamicTest.cpp
  LIBS qrb_elf_dynamic)
qrb_fuzz(elf_dynamic_fuzz
  SOURCES fuzz/ElfDynamicFuzz.cpp
  LIBS qrb_elf_dynamic)
