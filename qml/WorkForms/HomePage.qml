import QtQuick 2.4
import AppCore 1.0

// The hint; a unit that listed no modules is named, and the way on pointed out.
HomePageForm {
    hint.text: devModel.count > 0
               ? qsTr("Please choose device driver from side menu...")
               : qsTr("The unit at %1 lists no modules. Open the side menu to rescan its modules or to connect to another unit.")
                 .arg(PanelState.unitAddress)
}
