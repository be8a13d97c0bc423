# A 6 x 6 patch inside one cell and one far point: the far point goes as an outlier,
# the patch becomes one point.
file(REMOVE_RECURSE ${FOLDER})
file(MAKE_DIRECTORY ${FOLDER})
set(body "")
foreach(i RANGE 0 5)
  foreach(j RANGE 0 5)
    string(APPEND body "0.00${i}1 0.00${j}1 0.001 200 100 50\n")
  endforeach()
endforeach()
string(APPEND body "100 100 100 0 0 0\n")
file(WRITE ${FOLDER}/in.ply
  "ply\nformat ascii 1.0\nelement vertex 37\nproperty float x\nproperty float y\nproperty float z\n"
  "property uchar red\nproperty uchar green\nproperty uchar blue\nelement face 0\n"
  "property list uchar int vertex_indices\nend_header\n${body}")
execute_process(COMMAND ${PROGRAM} ${FOLDER}/in.ply ${FOLDER}/out.ply --cell 0.05
                RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "meshing_input failed: ${rc}\n${out}")
endif()
if(NOT out STREQUAL "read 37\ncollected 37\noutliers removed 36\ndownsampled 1\n")
  message(FATAL_ERROR "unexpected counts:\n${out}")
endif()
if(NOT EXISTS ${FOLDER}/out.ply)
  message(FATAL_ERROR "no output file")
endif()
execute_process(COMMAND ${PROGRAM} ${FOLDER}/in.ply ${FOLDER}/out.ply --cell x RESULT_VARIABLE rc ERROR_QUIET)
if(rc EQUAL 0)
  message(FATAL_ERROR "meshing_input accepted a cell edge that is not a number")
endif()
file(REMOVE_RECURSE ${FOLDER})
