# The settings dialog with its new-address dialog, the USB and LAN device setup dialogs and the
# binding of the maker's firmware library, loaded at run time. The main window's settings command
# creates the settings dialog: the two static libraries need each other.
qrb_component(ui ui_setup
  SOURCES ui/platform/FirmwareLibrary.cpp ui/dialogs/ModalRunner.cpp ui/dialogs/SettingsForm.cpp
          ui/dialogs/DeviceSetupForms.cpp
  LIBS qrb_ui_shell qrb_ui_base qrb_model_translator qrb_model_records qrb_device_vocab qrb_device_helpers
       qrb_elf_dynamic Qt6::Widgets ${CMAKE_DL_LIBS})
if(TARGET qrb_ui_shell AND TARGET qrb_ui_setup)
  target_link_libraries(qrb_ui_shell PUBLIC qrb_ui_setup)
endif()

# The stand-in firmware library for tests, two variants that each lack one entry point, one
# with every entry point that needs a symbol nothing defines (linked lazily, so only a loader that
# binds every symbol at load notices), and variants that need a companion library found through
# their search path alone: RUNPATH $ORIGIN, RUNPATH ${ORIGIN}/../deps, RPATH $ORIGIN/../deps (with
# a companion that needs a second one, found through that RPATH too), RUNPATH $ORIGIN with an empty
# entry (the working folder), and one whose RUNPATH names $LIB. They live under tests/support of
# the build, never beside the program, and never under the real name.
if(QRB_BUILD_UI AND NOT QRB_FUZZ)
  set(fakefw_dir ${CMAKE_BINARY_DIR}/tests/support)
  # A search path as the loader reads it, given to the linker in a file of options, so that no
  # shell takes its $.
  function(qrb_fake_search_path target options)
    file(WRITE ${fakefw_dir}/${target}.ld "${options}\n")
    set_target_properties(${target} PROPERTIES SKIP_BUILD_RPATH ON LINK_DEPENDS ${fakefw_dir}/${target}.ld)
    target_link_options(${target} PRIVATE "LINKER:@${fakefw_dir}/${target}.ld" "LINKER:-rpath-link,${fakefw_dir}")
  endfunction()

  foreach(companion IN ITEMS fakefwdep fakefwdep2 fakefwdep_chained)
    add_library(${companion} SHARED tests/support/FakeFirmwareCompanion.cpp)
    target_link_libraries(${companion} PRIVATE qrb_options ${CMAKE_DL_LIBS})
    set_target_properties(${companion} PROPERTIES
      LIBRARY_OUTPUT_DIRECTORY ${fakefw_dir}
      CXX_VISIBILITY_PRESET hidden)
  endforeach()
  target_compile_definitions(fakefwdep2 PRIVATE FAKEFW_SECOND)
  target_compile_definitions(fakefwdep_chained PRIVATE FAKEFW_CHAINED)
  target_link_libraries(fakefwdep_chained PRIVATE fakefwdep2)
  # libfakefwdep.so as well, in a folder of its own; no search path.
  set_target_properties(fakefwdep_chained PROPERTIES
    OUTPUT_NAME fakefwdep LIBRARY_OUTPUT_DIRECTORY ${fakefw_dir}/chained SKIP_BUILD_RPATH ON)

  foreach(variant IN ITEMS "" "_noinit" "_nofree" "_unresolved" "_origin" "_deps" "_rpath" "_cwd" "_lib")
    add_library(fakerozezerir${variant} SHARED tests/support/FakeFirmwareLibrary.cpp)
    target_link_libraries(fakerozezerir${variant} PRIVATE qrb_options)
    set_target_properties(fakerozezerir${variant} PROPERTIES
      LIBRARY_OUTPUT_DIRECTORY ${fakefw_dir}
      CXX_VISIBILITY_PRESET hidden)
  endforeach()
  target_compile_definitions(fakerozezerir_noinit PRIVATE FAKEFW_WITHOUT_INIT)
  target_compile_definitions(fakerozezerir_nofree PRIVATE FAKEFW_WITHOUT_FREE)
  target_compile_definitions(fakerozezerir_unresolved PRIVATE FAKEFW_UNRESOLVED)
  foreach(variant IN ITEMS _origin _deps _rpath _cwd _lib)
    target_compile_definitions(fakerozezerir${variant} PRIVATE FAKEFW_COMPANION)
  endforeach()
  target_link_libraries(fakerozezerir_origin PRIVATE fakefwdep)
  # The build's RUNPATH as $ORIGIN, not the companion's absolute folder.
  set_target_properties(fakerozezerir_origin PROPERTIES BUILD_RPATH_USE_ORIGIN ON)
  target_link_options(fakerozezerir_origin PRIVATE -Wl,--enable-new-dtags)
  target_link_libraries(fakerozezerir_deps PRIVATE fakefwdep)
  qrb_fake_search_path(fakerozezerir_deps "-rpath=\${ORIGIN}/../deps --enable-new-dtags")
  target_link_libraries(fakerozezerir_rpath PRIVATE fakefwdep_chained)
  qrb_fake_search_path(fakerozezerir_rpath "-rpath=$ORIGIN/../deps --disable-new-dtags")
  target_link_libraries(fakerozezerir_cwd PRIVATE fakefwdep)
  qrb_fake_search_path(fakerozezerir_cwd "-rpath=$ORIGIN: --enable-new-dtags")
  target_link_libraries(fakerozezerir_lib PRIVATE fakefwdep)
  qrb_fake_search_path(fakerozezerir_lib "-rpath=$LIB/deps:$ORIGIN --enable-new-dtags")
  target_link_options(fakerozezerir_unresolved PRIVATE -Wl,--allow-shlib-undefined
                      -Wl,--unresolved-symbols=ignore-all -Wl,-z,lazy)
endif()

qrb_test(ui_setup_test UI
  SOURCES tests/ui/platform/FirmwareLibraryTest.cpp tests/ui/dialogs/SettingsFormTest.cpp
          tests/ui/dialogs/DeviceSetupFormsTest.cpp tests/ui/MainWindowSettingsTest.cpp
          tests/support/FakeFirmwareControl.cpp
  LIBS qrb_ui_setup qrb_ui_shell qrb_ui_channels qrb_device_test_support Qt6::Test ${CMAKE_DL_LIBS})
if(TARGET ui_setup_test)
  target_compile_definitions(ui_setup_test PRIVATE
    QRB_FAKE_FWLIB="$<TARGET_FILE:fakerozezerir>"
    QRB_FAKE_FWLIB_NOINIT="$<TARGET_FILE:fakerozezerir_noinit>"
    QRB_FAKE_FWLIB_NOFREE="$<TARGET_FILE:fakerozezerir_nofree>"
    QRB_FAKE_FWLIB_UNRESOLVED="$<TARGET_FILE:fakerozezerir_unresolved>"
    QRB_FAKE_FWLIB_ORIGIN="$<TARGET_FILE:fakerozezerir_origin>"
    QRB_FAKE_FWLIB_DEPS="$<TARGET_FILE:fakerozezerir_deps>"
    QRB_FAKE_FWLIB_RPATH="$<TARGET_FILE:fakerozezerir_rpath>"
    QRB_FAKE_FWLIB_CWD="$<TARGET_FILE:fakerozezerir_cwd>"
    QRB_FAKE_FWLIB_LIB="$<TARGET_FILE:fakerozezerir_lib>"
    QRB_FAKE_FWDEP="$<TARGET_FILE:fakefwdep>"
    QRB_FAKE_FWDEP2="$<TARGET_FILE:fakefwdep2>"
    QRB_FAKE_FWDEP_CHAINED="$<TARGET_FILE:fakefwdep_chained>")
  add_dependencies(ui_setup_test fakerozezerir fakerozezerir_noinit fakerozezerir_nofree
                   fakerozezerir_unresolved fakerozezerir_origin fakerozezerir_deps fakerozezerir_rpath
                   fakerozezerir_cwd fakerozezerir_lib fakefwdep fakefwdep2 fakefwdep_chained)
endif()
