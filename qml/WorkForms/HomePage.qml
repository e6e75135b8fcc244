import QtQuick 2.4
import AppCore 1.0

// The hint; a unit that listed no modules, or did not list them in time, is named,
// and the way on pointed out.
HomePageForm {
    hint.text: devModel.count > 0
               ? qsTr("Please choose device driver from side menu...")
               : deviceListLate
                 ? qsTr("The unit at %1 did not list its modules in time. Open the side menu to rescan its modules or to connect to another unit.")
                   .arg(PanelState.unitAddress)
                 : qsTr("The unit at %1 lists no modules. Open the side menu to rescan its modules or to connect to another unit.")
                   .arg(PanelState.unitAddress)
}
