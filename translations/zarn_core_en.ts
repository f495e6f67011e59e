<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ru">
<context>
    <name>Base</name>
    <message>
        <source>Не выбран порт</source>
        <translation>No port chosen</translation>
    </message>
    <message>
        <source>Не удалось открыть порт %1: %2</source>
        <translation>Cannot open port %1: %2</translation>
    </message>
    <message>
        <source>Не удалось открыть порт: %1</source>
        <translation>Cannot open the port: %1</translation>
    </message>
    <message>
        <source>Порт %1 не открыт</source>
        <translation>Port %1 is not open</translation>
    </message>
    <message>
        <source>Порт не открыт</source>
        <translation>The port is not open</translation>
    </message>
    <message>
        <source>Не удалось записать в порт %1: %2</source>
        <translation>Cannot write to port %1: %2</translation>
    </message>
    <message>
        <source>Не удалось записать в порт: %1</source>
        <translation>Cannot write to the port: %1</translation>
    </message>
    <message>
        <source>Не удалось передать данные в порт %1: %2</source>
        <translation>Cannot send data to port %1: %2</translation>
    </message>
    <message>
        <source>Не удалось передать данные в порт: %1</source>
        <translation>Cannot send data to the port: %1</translation>
    </message>
    <message>
        <source>Связь с устройством через порт %1 потеряна: %2</source>
        <translation>Connection to the device through port %1 lost: %2</translation>
    </message>
    <message>
        <source>Связь с устройством потеряна: %1</source>
        <translation>Connection to the device lost: %1</translation>
    </message>
    <message>
        <source>Не удалось открыть журнал устройства %1</source>
        <translation>Cannot open the device log %1</translation>
    </message>
    <message>
        <source>Не удалось открыть журнал устройства</source>
        <translation>Cannot open the device log</translation>
    </message>
    <message>
        <source>Не удалось записать журнал устройства %1</source>
        <translation>Cannot write the device log %1</translation>
    </message>
    <message>
        <source>Не удалось записать журнал устройства</source>
        <translation>Cannot write the device log</translation>
    </message>
    <message>
        <source>; не записано строк: %1</source>
        <translation>; lines not written: %1</translation>
    </message>
    <message>
        <source>Не удалось открыть %1 %2: %3</source>
        <translation>Cannot open %1 %2: %3</translation>
    </message>
    <message>
        <source>это папка</source>
        <translation>it is a folder</translation>
    </message>
    <message>
        <source>это не обычный файл</source>
        <translation>it is not a regular file</translation>
    </message>
    <message>
        <source>Не удалось прочитать %1 %2: %3</source>
        <translation>Cannot read %1 %2: %3</translation>
    </message>
    <message>
        <source>Не удалось прочитать %1 %2: файл изменился при чтении</source>
        <translation>Cannot read %1 %2: the file changed while being read</translation>
    </message>
    <message>
        <source>нет доступа</source>
        <translation>permission denied</translation>
    </message>
    <message>
        <source>нет такого файла или папки</source>
        <translation>no such file or folder</translation>
    </message>
    <message>
        <source>часть пути не папка</source>
        <translation>a part of the path is not a folder</translation>
    </message>
    <message>
        <source>это не последовательный порт</source>
        <translation>it is not a serial port</translation>
    </message>
    <message>
        <source>порт занят другой программой</source>
        <translation>the port is in use by another program</translation>
    </message>
    <message>
        <source>устройство отключено</source>
        <translation>the device is disconnected</translation>
    </message>
    <message>
        <source>ошибка ввода-вывода</source>
        <translation>input/output error</translation>
    </message>
    <message>
        <source>нет места на диске</source>
        <translation>no space left on the disk</translation>
    </message>
    <message>
        <source>превышена дисковая квота</source>
        <translation>disk quota exceeded</translation>
    </message>
    <message>
        <source>файловая система только для чтения</source>
        <translation>read-only file system</translation>
    </message>
    <message>
        <source>файл слишком велик</source>
        <translation>the file is too large</translation>
    </message>
    <message>
        <source>слишком длинное имя</source>
        <translation>the name is too long</translation>
    </message>
    <message>
        <source>слишком много символических ссылок</source>
        <translation>too many symbolic links</translation>
    </message>
    <message>
        <source>открыто слишком много файлов</source>
        <translation>too many open files</translation>
    </message>
    <message>
        <source>недостаточно памяти</source>
        <translation>not enough memory</translation>
    </message>
    <message>
        <source>порт не открыт</source>
        <translation>the port is not open</translation>
    </message>
    <message>
        <source>ошибка системы (%1)</source>
        <translation>system error (%1)</translation>
    </message>
    <message>
        <source>слишком длинный путь</source>
        <translation>the path is too long</translation>
    </message>
    <message>
        <source>неизвестная ошибка системы</source>
        <translation>unknown system error</translation>
    </message>
    <message>
        <source>порт не найден</source>
        <translation>port not found</translation>
    </message>
    <message>
        <source>код %1</source>
        <translation>code %1</translation>
    </message>
    <message>
        <source>ссылка принадлежит другому пользователю (%1)</source>
        <translation>the link belongs to another user (%1)</translation>
    </message>
    <message>
        <source>ссылка %1 на пути к файлу принадлежит другому пользователю (%2)</source>
        <translation>the link %1 on the path to the file belongs to another user (%2)</translation>
    </message>
    <message>
        <source>неизвестный владелец</source>
        <translation>unknown owner</translation>
    </message>
</context>
<context>
    <name>Hints</name>
    <message>
        <source>проверьте питание устройства, кабель, скорость (сейчас %1 бод) и что устройство в режиме загрузки</source>
        <translation>check the device&apos;s power, the cable, the baud rate (%1 baud now) and that the device is in boot mode</translation>
    </message>
    <message>
        <source>имя с «/» — это путь от рабочей папки (%1); порт из /dev указывают одним именем: ttyUSB0 — это /dev/ttyUSB0</source>
        <translation>a name with a &quot;/&quot; is a path from the working folder (%1); a port in /dev is given by its bare name: ttyUSB0 means /dev/ttyUSB0</translation>
    </message>
    <message>
        <source>пользователь уже в группе %1, но этот сеанс начат раньше: войдите в систему заново</source>
        <translation>the user is in the group %1 already, but this session began before that: log in again</translation>
    </message>
    <message>
        <source>устройство %1 принадлежит группе %2: добавьте пользователя в неё (sudo usermod -aG %2 $USER) и войдите в систему заново</source>
        <translation>the device %1 belongs to the group %2: add the user to it (sudo usermod -aG %2 $USER) and log in again</translation>
    </message>
    <message>
        <source>попросите администратора дать доступ к %1</source>
        <translation>ask the administrator for access to %1</translation>
    </message>
    <message>
        <source>порт держит процесс %1 (%2): закройте эту программу и повторите</source>
        <translation>the port is held by process %1 (%2): close that program and try again</translation>
    </message>
    <message>
        <source>порт держит процесс %1: закройте эту программу и повторите</source>
        <translation>the port is held by process %1: close that program and try again</translation>
    </message>
    <message>
        <source>закройте другую программу, которая открыла порт (терминал, ModemManager), и повторите</source>
        <translation>close the other program that has the port open (a terminal, ModemManager) and try again</translation>
    </message>
    <message>
        <source>Подсказка: %1</source>
        <translation>Hint: %1</translation>
    </message>
</context>
<context>
    <name>Image</name>
    <message>
        <source>Объем файла прошивки (%1B) меньше минимально допустимого объема (%2B)</source>
        <translation>The firmware file size (%1B) is below the minimum allowed size (%2B)</translation>
    </message>
    <message>
        <source>Объем файла прошивки (%1KB) больше максимально допустимого объема (%2KB)</source>
        <translation>The firmware file size (%1KB) is above the maximum allowed size (%2KB)</translation>
    </message>
    <message>
        <source>Объем прошивки (%1 байт) не кратен %2</source>
        <translation>The firmware size (%1 bytes) is not a multiple of %2</translation>
    </message>
    <message>
        <source>Сигнатура файла прошивки не опознана</source>
        <translation>The firmware file signature is not recognised</translation>
    </message>
    <message>
        <source>Заголовок файла прошивки поврежден</source>
        <translation>The firmware file header is corrupt</translation>
    </message>
    <message>
        <source>Файл прошивки поврежден</source>
        <translation>The firmware file is corrupt</translation>
    </message>
    <message>
        <source>Не указан файл прошивки</source>
        <translation>No firmware file given</translation>
    </message>
    <message>
        <source>Файл прошивки не существует</source>
        <translation>The firmware file does not exist</translation>
    </message>
    <message>
        <source>файл прошивки</source>
        <translation>firmware file</translation>
    </message>
    <message>
        <source>Тело прошивки пусто: образ должен содержать хотя бы один блок</source>
        <translation>The firmware body is empty: an image must hold at least one block</translation>
    </message>
    <message>
        <source>Тело прошивки (%1 байт) больше максимально допустимого объема (%2 байт, %3 блоков)</source>
        <translation>The firmware body (%1 bytes) is above the maximum allowed size (%2 bytes, %3 blocks)</translation>
    </message>
    <message>
        <source>Дескриптор прошивки должен занимать %1 байт, а не %2</source>
        <translation>The firmware descriptor must be %1 bytes long, not %2</translation>
    </message>
</context>
<context>
    <name>Line</name>
    <message>
        <source>сетевой порт записывается как socket://УЗЕЛ:ПОРТ или rfc2217://УЗЕЛ:ПОРТ</source>
        <translation>a network port is written as socket://HOST:PORT or rfc2217://HOST:PORT</translation>
    </message>
    <message>
        <source>открытие прервано</source>
        <translation>opening was cancelled</translation>
    </message>
    <message>
        <source>имя узла «%1» не удалось найти за %2 с</source>
        <translation>the host name &quot;%1&quot; could not be found within %2 s</translation>
    </message>
    <message>
        <source>сервер %1 не ответил за %2 с</source>
        <translation>server %1 did not answer within %2 s</translation>
    </message>
    <message>
        <source>сервер %1 говорит по Telnet: используйте rfc2217://%1</source>
        <translation>server %1 speaks Telnet: use rfc2217://%1</translation>
    </message>
    <message>
        <source>сервер %1 отказал в соединении (на этом порту никто не принимает соединений)</source>
        <translation>server %1 refused the connection (nothing accepts connections on this port)</translation>
    </message>
    <message>
        <source>имя узла «%1» не найдено</source>
        <translation>host name &quot;%1&quot; not found</translation>
    </message>
    <message>
        <source>сервер %1 закрыл соединение: «%2»</source>
        <translation>server %1 closed the connection: &quot;%2&quot;</translation>
    </message>
    <message>
        <source>сервер %1 закрыл соединение</source>
        <translation>server %1 closed the connection</translation>
    </message>
    <message>
        <source>ошибка соединения с сервером %1 (%2)</source>
        <translation>connection error with server %1 (%2)</translation>
    </message>
    <message>
        <source>с кодом %1</source>
        <translation>with code %1</translation>
    </message>
    <message>
        <source>его включают в настройках сервера (у ser2net: accepter: telnet(rfc2217),tcp,…)</source>
        <translation>it is enabled in the server settings (ser2net: accepter: telnet(rfc2217),tcp,…)</translation>
    </message>
    <message>
        <source>сервер %1 не поддерживает управление портом (RFC 2217); %2</source>
        <translation>server %1 does not support port control (RFC 2217); %2</translation>
    </message>
    <message>
        <source>сервер %1 прислал %2 КиБ данных, так и не закончив согласование Telnet</source>
        <translation>server %1 sent %2 KiB of data without finishing the Telnet negotiation</translation>
    </message>
    <message>
        <source>сервер %1 согласился на управление портом (RFC 2217), но за %2 с не подтвердил скорость %3: порт открыт, скорость на нём не проверена</source>
        <translation>server %1 agreed to port control (RFC 2217) but did not confirm the baud rate %3 within %2 s: the port is open, its baud rate not verified</translation>
    </message>
    <message>
        <source>сервер %1 не смог установить скорость %2</source>
        <translation>server %1 could not set the baud rate %2</translation>
    </message>
    <message>
        <source>сервер %1 установил скорость %2 вместо %3</source>
        <translation>server %1 set the baud rate %2 instead of %3</translation>
    </message>
    <message>
        <source>сервер %1 говорит по Telnet, но не согласился на управление портом (RFC 2217); %2</source>
        <translation>server %1 speaks Telnet but did not agree to port control (RFC 2217); %2</translation>
    </message>
    <message>
        <source>сервер %1 не ответил на согласование Telnet за %2 с; порт без Telnet открывается как socket://%1</source>
        <translation>server %1 did not answer the Telnet negotiation within %2 s; a port without Telnet is opened as socket://%1</translation>
    </message>
    <message>
        <source>сервер %1 принял соединение, но за %2 с не прислал ни байта: он занят или остановлен, или это порт без Telnet (такой открывается как socket://%1)</source>
        <translation>server %1 accepted the connection but sent no byte within %2 s: it is busy or stopped, or it is a port without Telnet (such a port is opened as socket://%1)</translation>
    </message>
    <message>
        <source>сервер %1 установил на своём порту %2</source>
        <translation>server %1 set on its port %2</translation>
    </message>
    <message>
        <source>%1 бит данных вместо %2</source>
        <translation>%1 data bits instead of %2</translation>
    </message>
    <message>
        <source>чётность %1 вместо %2</source>
        <translation>parity %1 instead of %2</translation>
    </message>
    <message>
        <source>стоп-биты %1 вместо %2</source>
        <translation>stop bits %1 instead of %2</translation>
    </message>
    <message>
        <source>это ведущая сторона псевдотерминала, а не порт устройства (порт — его ведомая сторона, /dev/pts/N)</source>
        <translation>it is the master side of a pseudo-terminal, not a device port (the port is its slave side, /dev/pts/N)</translation>
    </message>
    <message>
        <source>это терминал самой программы, а не порт устройства</source>
        <translation>it is the program&apos;s own terminal, not a device port</translation>
    </message>
    <message>
        <source>%1 (процесс %2)</source>
        <translation>%1 (process %2)</translation>
    </message>
    <message>
        <source>путь порта слишком длинный для имени его файла блокировки (LCK.. и путь: %1 байт, имя файла — не больше %2); укажите порт путём покороче</source>
        <translation>the port&apos;s path is too long for the name of its lock file (LCK.. and the path: %1 bytes, a file name is at most %2); give the port by a shorter path</translation>
    </message>
    <message>
        <source>устройство отключено или линия закрыта</source>
        <translation>the device is disconnected or the line is closed</translation>
    </message>
    <message>
        <source>порт не найден</source>
        <translation>port not found</translation>
    </message>
    <message>
        <source>это не имя последовательного порта (COM1–COM256)</source>
        <translation>it is not a serial port name (COM1–COM256)</translation>
    </message>
    <message>
        <source>порт не принимает настройки (скорость %1)</source>
        <translation>the port does not accept the settings (baud rate %1)</translation>
    </message>
    <message>
        <source>порт не принял данные вовремя</source>
        <translation>the port did not take the data in time</translation>
    </message>
</context>
<context>
    <name>Link</name>
    <message>
        <source>это символическая ссылка</source>
        <translation>it is a symbolic link</translation>
    </message>
    <message>
        <source>Журнал устройства: предел %1 МиБ за запуск исчерпан, отброшено строк: %2 (%3 байт)</source>
        <translation>Device log: the limit of %1 MiB per run is reached, lines dropped: %2 (%3 bytes)</translation>
    </message>
    <message>
        <source>рабочая папка удалена</source>
        <translation>the working folder was removed</translation>
    </message>
    <message>
        <source>у файла есть другие имена (жёсткие ссылки: %1)</source>
        <translation>the file has other names (hard links: %1)</translation>
    </message>
    <message>
        <source>это загружаемый файл прошивки %1</source>
        <translation>it is the firmware file being uploaded, %1</translation>
    </message>
</context>
<context>
    <name>Upload</name>
    <message>
        <source>вход в режим загрузки</source>
        <translation>enter boot mode</translation>
    </message>
    <message>
        <source>дескриптор</source>
        <translation>descriptor</translation>
    </message>
    <message>
        <source>блок %1</source>
        <translation>block %1</translation>
    </message>
    <message>
        <source>проверка</source>
        <translation>verify</translation>
    </message>
    <message>
        <source>Ошибка при входе в режим загрузки прошивки</source>
        <translation>Error entering the boot mode</translation>
    </message>
    <message>
        <source>Ошибка при загрузке дескриптора прошивки</source>
        <translation>Error uploading the firmware descriptor</translation>
    </message>
    <message>
        <source>Ошибка при загрузке прошивки по адресу %1</source>
        <translation>Error uploading the firmware at address %1</translation>
    </message>
    <message>
        <source>Ошибка при проверке загруженной прошивки</source>
        <translation>Error verifying the uploaded firmware</translation>
    </message>
    <message>
        <source>Ошибка при загрузке прошивки по одному из адресов %1–%2 (по какому именно, по линии не определить%3)</source>
        <translation>Error uploading the firmware at one of the addresses %1–%2 (which one cannot be told over the line%3)</translation>
    </message>
    <message>
        <source>Ошибка при загрузке прошивки: устройство отклонило один из запросов от «%1» до «%2» (какой именно, по линии не определить%3)</source>
        <translation>Error uploading the firmware: the device refused one of the requests from &quot;%1&quot; to &quot;%2&quot; (which one cannot be told over the line%3)</translation>
    </message>
    <message>
        <source>линия дублирует ответы: пришло ответов %1 на %2 запросов</source>
        <translation>the line duplicates replies: %1 replies came to %2 requests</translation>
    </message>
    <message>
        <source>по линии не подтвердить, что устройство выполнило запрос «%1»</source>
        <translation>the line cannot prove that the device carried out the request &quot;%1&quot;</translation>
    </message>
    <message>
        <source>по линии не подтвердить запись блока %1</source>
        <translation>the line cannot prove that block %1 was written</translation>
    </message>
    <message>
        <source>по линии не подтвердить запись блоков %1–%2</source>
        <translation>the line cannot prove that blocks %1–%2 were written</translation>
    </message>
    <message>
        <source>нет ответа, попытка %1 из %2</source>
        <translation>no reply, attempt %1 of %2</translation>
    </message>
</context>
<context>
    <name>Wire</name>
    <message>
        <source>Операция выполнена успешно</source>
        <translation>Operation completed successfully</translation>
    </message>
    <message>
        <source>Устройство не ответило вовремя</source>
        <translation>The device did not reply in time</translation>
    </message>
    <message>
        <source>Неизвестная ошибка</source>
        <translation>Unknown error</translation>
    </message>
    <message>
        <source>Операция прервана пользователем</source>
        <translation>Operation cancelled by the user</translation>
    </message>
    <message>
        <source>Ошибка записи флэш-памяти</source>
        <translation>Flash memory write error</translation>
    </message>
    <message>
        <source>Не совпадает CRC первого блока</source>
        <translation>First block CRC mismatch</translation>
    </message>
    <message>
        <source>Не совпадает тип устройства</source>
        <translation>Device type mismatch</translation>
    </message>
    <message>
        <source>Не совпадает общая CRC</source>
        <translation>Total CRC mismatch</translation>
    </message>
    <message>
        <source>Указан неверный адрес флэш-памяти</source>
        <translation>Invalid flash memory address</translation>
    </message>
    <message>
        <source>Неверный пароль инженера</source>
        <translation>Wrong engineer password</translation>
    </message>
    <message>
        <source>Ошибка #%1</source>
        <translation>Error #%1</translation>
    </message>
</context>
</TS>
