#pragma once

// A small register tree for the proxy, filter-dialog and window tests: a CPU register file
// whose group "Core" holds registers first and then two sub-groups, a second group "Float",
// and an SVD file with a peripheral group "UART" (UART1 derived from UART0) and TIMER0.

#include "RegisterTestSupport.h"

#include <QAbstractProxyModel>
#include <QByteArray>
#include <QList>
#include <QStringList>

inline const QByteArray kRegisterGroupCpuFile = R"(<?xml version="1.0"?>
<cpu><groups>
  <group><name>Core</name><size>32</size><registers>
    <register><name>R0</name><index>0</index></register>
    <register><name>R1</name><index>1</index></register>
    <register><name>R11</name><index>11</index></register>
    <register><name>FLAGS</name><index>16</index><groupName>Status</groupName>
      <fields><field><name>N</name><bitRange>[31:31]</bitRange></field>
              <field><name>Z</name><bitRange>[30:30]</bitRange></field></fields></register>
    <register><name>MODE</name><index>17</index><groupName>Mode</groupName></register>
  </registers></group>
  <group><name>Float</name><size>32</size><registers>
    <register><name>S0</name><index>40</index></register>
  </registers></group>
</groups></cpu>
)";

inline const QByteArray kRegisterGroupSvdPeripherals = R"(
  <peripheral><name>UART0</name><groupName>UART</groupName><baseAddress>0x40004000</baseAddress>
    <registers><register><name>CTRL</name><addressOffset>8</addressOffset>
      <fields><field><name>EN</name><bitRange>[0:0]</bitRange></field></fields></register>
    <register><name>DATA</name><addressOffset>0</addressOffset></register></registers></peripheral>
  <peripheral derivedFrom="UART0"><name>UART1</name><baseAddress>0x40005000</baseAddress></peripheral>
  <peripheral><name>TIMER0</name><baseAddress>0x40000000</baseAddress>
    <registers><register><name>CTRL</name><addressOffset>0</addressOffset></register>
    <register><name>VALUE</name><addressOffset>4</addressOffset></register></registers></peripheral>
)";

// Writes both files into `files`; the paths in loading order.
inline QStringList WriteRegisterGroupTree(CDescriptionFiles *files)
{
    return {files->Write(QStringLiteral("core.xml"), kRegisterGroupCpuFile),
            files->WriteSvd(QStringLiteral("chip.svd"), kRegisterGroupSvdPeripherals)};
}

// Whether a view over the proxy can reach the source row: it and each of its ancestors is
// among the proxy's rows below the one before. (mapFromSource alone also maps rows below a
// hidden parent.)
inline bool IsRowShown(const QAbstractProxyModel *proxy, const QModelIndex &sourceRow)
{
    if (!sourceRow.isValid())
        return false;
    QList<QModelIndex> chain;
    for (QModelIndex index = sourceRow; index.isValid(); index = index.parent())
        chain.prepend(index.sibling(index.row(), 0));
    QModelIndex parent;
    for (const QModelIndex &wanted : chain) {
        QModelIndex found;
        for (int row = 0; row < proxy->rowCount(parent) && !found.isValid(); ++row) {
            const QModelIndex candidate = proxy->index(row, 0, parent);
            if (proxy->mapToSource(candidate) == wanted)
                found = candidate;
        }
        if (!found.isValid())
            return false;
        parent = found;
    }
    return true;
}
