# Debian 12 ships OpenCV's core, imgproc, imgcodecs and video development packages
# without the CMake package files of the full set, so the modules are
# found here directly and offered as imported targets: OpenCV::Parts
# (core and imgproc), OpenCV::Codecs (imgcodecs, which only the codecs
# module and the test and benchmark programs link) and OpenCV::Video.
find_package(OpenCV QUIET COMPONENTS core imgproc imgcodecs)
if(OpenCV_FOUND)
  add_library(OpenCV::Parts INTERFACE IMPORTED)
  target_link_libraries(OpenCV::Parts INTERFACE opencv_imgproc opencv_core)
  target_include_directories(OpenCV::Parts INTERFACE ${OpenCV_INCLUDE_DIRS})
  add_library(OpenCV::Codecs INTERFACE IMPORTED)
  target_link_libraries(OpenCV::Codecs INTERFACE opencv_imgcodecs OpenCV::Parts)
  add_library(OpenCV::Video INTERFACE IMPORTED)
  target_link_libraries(OpenCV::Video INTERFACE opencv_video OpenCV::Parts)
  set(OpenCVParts_FOUND TRUE)
  return()
endif()

find_path(OpenCVParts_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4)
find_path(OpenCVParts_CONFIG_DIR opencv2/cvconfig.h PATHS /usr/include/${CMAKE_LIBRARY_ARCHITECTURE}
          PATH_SUFFIXES opencv4)
foreach(module core imgproc imgcodecs video)
  find_library(OpenCVParts_${module}_LIBRARY opencv_${module})
endforeach()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(OpenCVParts REQUIRED_VARS OpenCVParts_INCLUDE_DIR
  OpenCVParts_core_LIBRARY OpenCVParts_imgproc_LIBRARY OpenCVParts_imgcodecs_LIBRARY OpenCVParts_video_LIBRARY)

if(OpenCVParts_FOUND AND NOT TARGET OpenCV::Parts)
  add_library(OpenCV::Parts INTERFACE IMPORTED)
  target_include_directories(OpenCV::Parts INTERFACE ${OpenCVParts_INCLUDE_DIR})
  if(OpenCVParts_CONFIG_DIR)
    target_include_directories(OpenCV::Parts INTERFACE ${OpenCVParts_CONFIG_DIR})
  endif()
  target_link_libraries(OpenCV::Parts INTERFACE ${OpenCVParts_imgproc_LIBRARY} ${OpenCVParts_core_LIBRARY})
  add_library(OpenCV::Codecs INTERFACE IMPORTED)
  target_link_libraries(OpenCV::Codecs INTERFACE ${OpenCVParts_imgcodecs_LIBRARY} OpenCV::Parts)
  # The video module (optical flow and the trackers) for carrying annotations
  # from frame to frame.
  add_library(OpenCV::Video INTERFACE IMPORTED)
  target_link_libraries(OpenCV::Video INTERFACE ${OpenCVParts_video_LIBRARY} OpenCV::Parts)
endif()
