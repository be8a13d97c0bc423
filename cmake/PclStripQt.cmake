# PCL's targets carry VTK's full link interface, Qt5 widgets included, although the
# PCL libraries link no Qt. Beside Qt6 that breaks generation, so drop the Qt entries.
list(FILTER PCL_LIBRARIES EXCLUDE REGEX "Qt")
foreach(_c IN LISTS pcl_all_components)
  if(TARGET pcl_${_c})
    get_target_property(_l pcl_${_c} INTERFACE_LINK_LIBRARIES)
    if(_l)
      list(FILTER _l EXCLUDE REGEX "Qt")
      set_property(TARGET pcl_${_c} PROPERTY INTERFACE_LINK_LIBRARIES "${_l}")
    endif()
  endif()
endforeach()
