# cmake -P EmbedNetworks.cmake -DCLASSIFICATION=<onnx> -DSEGMENTATION=<onnx> -DOUTPUT=<cpp>
# Writes a source holding the two ONNX files as byte arrays and the id table that
# Synaptor looks its networks up in. One file serves both devices of a network.
foreach(_v CLASSIFICATION SEGMENTATION OUTPUT)
  if(NOT DEFINED ${_v})
    message(FATAL_ERROR "EmbedNetworks.cmake: ${_v} is not set")
  endif()
endforeach()

function(_byte_array path name out)
  file(READ "${path}" _hex HEX)
  string(LENGTH "${_hex}" _len)
  if(_len EQUAL 0)
    message(FATAL_ERROR "EmbedNetworks.cmake: ${path} is empty")
  endif()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
  # 16 bytes a line keeps the generated file readable.
  string(REGEX REPLACE "((0x..,){16})" "\\1\n    " _bytes "${_bytes}")
  set(${out} "alignas(16) const unsigned char ${name}[] = {\n    ${_bytes}\n};\n" PARENT_SCOPE)
endfunction()

_byte_array("${CLASSIFICATION}" kClassification _cls)
_byte_array("${SEGMENTATION}" kSegmentation _seg)
set(_text "// Generated at build time from the embedded ONNX networks; do not edit.
#include \"inference/NetworkResources.h\"

namespace quarra::synaptor {
namespace {

${_cls}
${_seg}
}  // namespace

const EmbeddedNetwork kEmbeddedNetworks[] = {
    {888, kClassification, sizeof(kClassification)},
    {2222, kClassification, sizeof(kClassification)},
    {999, kSegmentation, sizeof(kSegmentation)},
    {1111, kSegmentation, sizeof(kSegmentation)},
};
const std::size_t kEmbeddedNetworkCount = sizeof(kEmbeddedNetworks) / sizeof(kEmbeddedNetworks[0]);

}  // namespace quarra::synaptor
")
file(WRITE "${OUTPUT}.tmp" "${_text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
