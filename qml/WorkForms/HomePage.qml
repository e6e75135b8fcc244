import QtQuick 2.4

HomePageForm {
}
