/*
 * Holds a page's module flags and last answer time; begin() resets them for a new page, the other
 * setters update them, and changes are told through one signal.
 */
#include "modulestate.h"

ModuleState::ModuleState(QObject *parent) : QObject(parent) {}

void ModuleState::begin(int address)
{
    m_address = address;
    m_hasValues = false;
    m_hasSettings = false;
    m_settingsCurrent = true;
    m_answered = true;
    m_lastAnswer = QDateTime();
    emit changed();
}

void ModuleState::setKnown(bool values, bool settings)
{
    if (values == m_hasValues && settings == m_hasSettings)
        return;
    // Only a record going from unknown to known stamps the time; one that is lost leaves it as it
    // was.
    if ((values && !m_hasValues) || (settings && !m_hasSettings))
        m_lastAnswer = QDateTime::currentDateTime();
    m_hasValues = values;
    m_hasSettings = settings;
    emit changed();
}

void ModuleState::setSettingsCurrent(bool current)
{
    if (current == m_settingsCurrent)
        return;
    m_settingsCurrent = current;
    emit changed();
}

void ModuleState::exchanged(bool answered)
{
    m_answered = answered;
    if (answered)
        m_lastAnswer = QDateTime::currentDateTime();
    emit changed();
}
