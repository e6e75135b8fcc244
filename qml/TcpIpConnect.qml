import QtQuick 2.4

TcpIpConnectForm {
    tcpIpAddressText.text: lastTcpIpAddress
    tcpIpAddressText.onTextChanged: {
        tcpIpAddressText.color = tcpIpAddressText.acceptableInput ? "black" : "red"
    }
    tcpIpAddressText.onAccepted: connect()
    buttonConnect.onClicked: connect()

    function connect() {
        if (tcpIpAddressText.acceptableInput)
            connectionToIpAddress(tcpIpAddressText.text)
    }
}
