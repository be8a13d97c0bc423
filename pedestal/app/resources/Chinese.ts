<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Talvex</name>
    <message>
        <source>Area Designation</source>
        <translation>区域设计</translation>
    </message>
    <message>
        <source>Brush tool to mark new area</source>
        <translation>刷子工具:标记区域</translation>
    </message>
    <message>
        <source>Brush tool to reduce the area</source>
        <translation>刷子工具:删除区域</translation>
    </message>
    <message>
        <source>Brush(+)</source>
        <translation>刷子(+)</translation>
    </message>
    <message>
        <source>Brush(-)</source>
        <translation>刷子(-)</translation>
    </message>
    <message>
        <source>Expand Mandibular Selection</source>
        <translation>扩展下牙选择区域</translation>
    </message>
    <message>
        <source>Expand Maxillary Selection</source>
        <translation>扩展上牙选择区域</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>导出</translation>
    </message>
    <message>
        <source>Export Folder</source>
        <translation>导出目录</translation>
    </message>
    <message>
        <source>Export Settings</source>
        <translation>导出设置</translation>
    </message>
    <message>
        <source>Fail to generate the mandibular pedestal. Please redesignate the area or adjust the direction of pedestal!</source>
        <translation>无法生成下牙底座，请调整设计区域或者底座方向!</translation>
    </message>
    <message>
        <source>Fail to generate the maxillary pedestal. Please redesignate the area or adjust the direction of pedestal!</source>
        <translation>无法生成上牙底座，请调整设计区域或者底座方向!</translation>
    </message>
    <message>
        <source>No region is marked on the mandibular jaw. Please go back to the design step and mark a region.</source>
        <translation>下颌没有标记设计区域，请返回设计步骤标记区域。</translation>
    </message>
    <message>
        <source>No region is marked on the maxillary jaw. Please go back to the design step and mark a region.</source>
        <translation>上颌没有标记设计区域，请返回设计步骤标记区域。</translation>
    </message>
    <message>
        <source>Finish</source>
        <translation>完成</translation>
    </message>
    <message>
        <source>Generate</source>
        <translation>生成</translation>
    </message>
    <message>
        <source>Generate the pedestal</source>
        <translation>生成底座</translation>
    </message>
    <message>
        <source>Left/right click on the arrows to move the pedestal</source>
        <translation>鼠标左击/右击箭头平移底座</translation>
    </message>
    <message>
        <source>Left/right click on the arrows to rotate the pedestal</source>
        <translation>鼠标左击/右击箭头旋转底座</translation>
    </message>
    <message>
        <source>Mandible</source>
        <translation>下牙</translation>
    </message>
    <message>
        <source>Maxilla</source>
        <translation>上牙</translation>
    </message>
    <message>
        <source>Pedestal Creation</source>
        <translation>底座创建</translation>
    </message>
    <message>
        <source>Pedestal Height</source>
        <translation>底座高度</translation>
    </message>
    <message>
        <source>Please select a export folder!</source>
        <translation>请选择导出目录!</translation>
    </message>
    <message>
        <source>Polygon tool to mark new area</source>
        <translation>多边形工具:标记区域</translation>
    </message>
    <message>
        <source>Polygon tool to reduce the area</source>
        <translation>多边形工具:删除区域</translation>
    </message>
    <message>
        <source>Polygon(+)</source>
        <translation>多边形(+)</translation>
    </message>
    <message>
        <source>Polygon(-)</source>
        <translation>多边形(-)</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>重置</translation>
    </message>
    <message>
        <source>Reset the area to the original state</source>
        <translation>重置区域到初始状态</translation>
    </message>
    <message>
        <source>Reset the pedestal to the original position</source>
        <translation>重置底座到初始位置</translation>
    </message>
    <message>
        <source>Rotate</source>
        <translation>旋转</translation>
    </message>
    <message>
        <source>Select Export Folder</source>
        <translation>选择导出目录</translation>
    </message>
    <message>
        <source>Select Folder</source>
        <translation>选择目录</translation>
    </message>
    <message>
        <source>Split View</source>
        <translation>分离视图</translation>
    </message>
    <message>
        <source>The specified folder cannot be created!</source>
        <translation>指定的目录无法创建!</translation>
    </message>
    <message>
        <source>Translate</source>
        <translation>平移</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Warrning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>mm</source>
        <translation>mm</translation>
    </message>
</context>
</TS>
