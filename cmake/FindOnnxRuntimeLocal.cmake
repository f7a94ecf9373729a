# ONNX Runtime: an installed package (Debian 13's libonnxruntime-dev) is used
# when present; otherwise the project-local prefix that scripts/setup.sh fills.
set(_ort_default "${CMAKE_SOURCE_DIR}/third_party/onnxruntime")
if(DEFINED ENV{ONNXRUNTIME_ROOT})
  set(_ort_default "$ENV{ONNXRUNTIME_ROOT}")
endif()
set(ONNXRUNTIME_ROOT "${_ort_default}" CACHE PATH
    "Prefix holding include/onnxruntime_cxx_api.h and lib/libonnxruntime.so.1")

find_package(onnxruntime CONFIG QUIET)
if(onnxruntime_FOUND AND TARGET onnxruntime::onnxruntime)
  add_library(OnnxRuntime::OnnxRuntime ALIAS onnxruntime::onnxruntime)
  set(OnnxRuntimeLocal_FOUND TRUE)
  return()
endif()

find_path(ONNXRUNTIME_INCLUDE_DIR onnxruntime_cxx_api.h
          PATHS "${ONNXRUNTIME_ROOT}/include" NO_DEFAULT_PATH)
find_file(ONNXRUNTIME_LOCAL_LIBRARY libonnxruntime.so.1
          PATHS "${ONNXRUNTIME_ROOT}/lib" NO_DEFAULT_PATH)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(OnnxRuntimeLocal
  REQUIRED_VARS ONNXRUNTIME_INCLUDE_DIR ONNXRUNTIME_LOCAL_LIBRARY
  FAIL_MESSAGE "ONNX Runtime not found: run scripts/setup.sh or set ONNXRUNTIME_ROOT")

if(OnnxRuntimeLocal_FOUND AND NOT TARGET OnnxRuntime::OnnxRuntime)
  add_library(OnnxRuntime::OnnxRuntime SHARED IMPORTED)
  set_target_properties(OnnxRuntime::OnnxRuntime PROPERTIES
    IMPORTED_LOCATION "${ONNXRUNTIME_LOCAL_LIBRARY}"
    IMPORTED_SONAME "libonnxruntime.so.1"
    INTERFACE_INCLUDE_DIRECTORIES "${ONNXRUNTIME_INCLUDE_DIR}")
endif()
