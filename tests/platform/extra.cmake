# Scripted add-on modules for the module-loader tests, built from one source:
# one with both EnableAddon and DisableAddon, one without EnableAddon, one
# without DisableAddon. The tests copy them into a scratch printer store's
# module directory and find them through QV_BIN_DIR (set by ctest).
foreach(variant full noenable nodisable)
  add_library(platform_addon_${variant} MODULE ${CMAKE_CURRENT_LIST_DIR}/modules/addon_module.c)
  set_target_properties(platform_addon_${variant} PROPERTIES PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test-modules)
endforeach()
target_compile_definitions(platform_addon_full PRIVATE QV_WITH_ENABLE QV_WITH_DISABLE)
target_compile_definitions(platform_addon_noenable PRIVATE QV_WITH_DISABLE)
target_compile_definitions(platform_addon_nodisable PRIVATE QV_WITH_ENABLE)
add_dependencies(test_platform platform_addon_full platform_addon_noenable platform_addon_nodisable)
