<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ru">
<context>
    <name>zarnflash</name>
    <message>
        <source>журнал текста устройства (- — stderr;
по умолчанию ZarnFirm.log в текущей папке)</source>
        <translation>device text log (- for stderr;
ZarnFirm.log in the current folder by default)</translation>
    </message>
    <message>
        <source>не вести журнал</source>
        <translation>keep no log</translation>
    </message>
    <message>
        <source>
Коды завершения:
  0  успех
  1  устройство отказало, не ответило или связь потеряна
  2  неверная командная строка, файл отвергнут или не читается
  3  порт не удалось открыть
  4  прервано пользователем (Ctrl-C, SIGTERM) или обрывом терминала (SIGHUP)
  С несколькими портами: наибольший код среди портов.
</source>
        <translation>
Exit statuses:
  0  success
  1  the device refused, did not answer, or the line was lost
  2  bad command line, or a file rejected or unreadable
  3  a port could not be opened
  4  interrupted by the user (Ctrl-C, SIGTERM) or by a terminal hang-up (SIGHUP)
  With several ports: the largest status of any port.
</translation>
    </message>
    <message>
        <source>язык сообщений: ru или en
(по умолчанию %ZARN_LANG% или ru)</source>
        <translation>language of the messages: ru or en
(%ZARN_LANG% or ru by default)</translation>
    </message>
    <message>
        <source>язык сообщений: ru или en
(по умолчанию $ZARN_LANG или ru)</source>
        <translation>language of the messages: ru or en
($ZARN_LANG or ru by default)</translation>
    </message>
    <message>
        <source>один объект JSON на файл</source>
        <translation>one JSON object per file</translation>
    </message>
    <message>
        <source>Проверяет файлы прошивки и печатает размер, число блоков, тип
устройства, версию, контрольные суммы и дескриптор.</source>
        <translation>Checks firmware files and prints the size, the number of blocks, the
device type, the version, the checksums and the descriptor.</translation>
    </message>
    <message>
        <source>Делает файл прошивки OUT из тела BODY: дополняет его байтами 0xFF до
целых блоков и пишет заголовок. A.B: тип устройства (два числа 0..255
или имя известного типа), X.Y: версия, HEX16: 8 байт дескриптора.</source>
        <translation>Makes the firmware file OUT from the body BODY: pads it with 0xFF bytes
to whole blocks and writes the header. A.B: device type (two numbers 0..255
or the name of a known type), X.Y: version, HEX16: 8 bytes of descriptor.</translation>
    </message>
    <message>
        <source>один объект JSON на порт</source>
        <translation>one JSON object per port</translation>
    </message>
    <message>
        <source>Перечисляет последовательные порты системы.</source>
        <translation>Lists the serial ports of the system.</translation>
    </message>
    <message>
        <source>файл записей станции, sqlite:FILE или
postgresql://[user@]host[:port]/db</source>
        <translation>station record file, sqlite:FILE or
postgresql://[user@]host[:port]/db</translation>
    </message>
    <message>
        <source>только устройства с серийным номером S</source>
        <translation>only devices with serial number S</translation>
    </message>
    <message>
        <source>только гнездо L</source>
        <translation>only slot L</translation>
    </message>
    <message>
        <source>начатые не раньше T (2027-01-04T10:00)</source>
        <translation>started not before T (2027-01-04T10:00)</translation>
    </message>
    <message>
        <source>только не записанные</source>
        <translation>only those not written</translation>
    </message>
    <message>
        <source>по строке JSON на запись</source>
        <translation>one JSON line per record</translation>
    </message>
    <message>
        <source>Записи станции (zarnflash station --record): подходящие под условия,
последние внизу; из файла, из SQLite или из PostgreSQL одинаково.</source>
        <translation>Station records (zarnflash station --record) that match the conditions,
the latest at the bottom; from a file, SQLite or PostgreSQL alike.</translation>
    </message>
    <message>
        <source>порт или шаблон имён COM (COM*, COM1?),
usb:SERIAL, usb:VVVV:PPPP[:SERIAL],
можно несколько; rfc2217:// и socket://
прошиваются один раз
(по умолчанию %ZARNFLASH_PORT% или COM*)</source>
        <translation>port or pattern of COM names (COM*, COM1?),
usb:SERIAL, usb:VVVV:PPPP[:SERIAL],
may be given several times; rfc2217:// and socket://
are written once
(%ZARNFLASH_PORT% or COM* by default)</translation>
    </message>
    <message>
        <source>порт или шаблон в кавычках (&apos;/dev/ttyUSB*&apos;,
&apos;DIR/slot*&apos;), usb:SERIAL, usb:VVVV:PPPP[:SERIAL],
можно несколько; rfc2217:// и socket://
прошиваются один раз
(по умолчанию $ZARNFLASH_PORT или &apos;/dev/serial/by-path/*&apos;)</source>
        <translation>port or pattern in quotes (&apos;/dev/ttyUSB*&apos;,
&apos;DIR/slot*&apos;), usb:SERIAL, usb:VVVV:PPPP[:SERIAL],
may be given several times; rfc2217:// and socket://
are written once
($ZARNFLASH_PORT or &apos;/dev/serial/by-path/*&apos; by default)</translation>
    </message>
    <message>
        <source>слоты из FILE: строки «МЕТКА ПОРТ»</source>
        <translation>slots from FILE: lines &quot;LABEL PORT&quot;</translation>
    </message>
    <message>
        <source>скорость в бодах
(по умолчанию %ZARNFLASH_BAUD% или 19200)</source>
        <translation>baud rate
(%ZARNFLASH_BAUD% or 19200 by default)</translation>
    </message>
    <message>
        <source>скорость в бодах
(по умолчанию $ZARNFLASH_BAUD или 19200)</source>
        <translation>baud rate
($ZARNFLASH_BAUD or 19200 by default)</translation>
    </message>
    <message>
        <source>звонок терминала (BEL) при неудаче</source>
        <translation>terminal bell (BEL) on a failure</translation>
    </message>
    <message>
        <source>дописывать в FILE по строке JSON на устройство
(sqlite:FILE, postgresql://host/db — строкой
в базу данных)</source>
        <translation>append one JSON line per device to FILE
(sqlite:FILE, postgresql://host/db: a row
in a database)</translation>
    </message>
    <message>
        <source>имя станции в строках базы (по умолчанию
имя компьютера)</source>
        <translation>station name in the database rows (the
computer name by default)</translation>
    </message>
    <message>
        <source>закончить после N устройств</source>
        <translation>stop after N devices</translation>
    </message>
    <message>
        <source>приспособление: порт остаётся, платы меняются;
новая плата та, что отозвалась загрузчиком</source>
        <translation>jig: the port stays, the boards change;
a new board is one that answered as a boot loader</translation>
    </message>
    <message>
        <source>Станция: прошивает образом FILE каждое устройство, порт которого
появляется, по одному разу; устройство, порт которого исчез и
появился снова, — новое и прошивается снова. Порты, которые есть при
запуске, прошиваются сразу. Первый Ctrl-C перестаёт принимать новые
устройства и даёт дописать начатые, второй прерывает их.</source>
        <translation>Station: writes the image FILE into each device whose port appears,
once; a device whose port went away and came back is a new one and
is written again. Ports there at the start are written at once. The
first Ctrl-C stops taking new devices and lets those begun finish,
the second interrupts them.</translation>
    </message>
    <message>
        <source>порт: COM3;
auto — единственный порт USB в системе;
usb:SERIAL, usb:VVVV:PPPP[:SERIAL] — адаптер USB
(по умолчанию %ZARNFLASH_PORT%)</source>
        <translation>port: COM3;
auto: the only USB port of the system;
usb:SERIAL, usb:VVVV:PPPP[:SERIAL]: a USB adapter
(%ZARNFLASH_PORT% by default)</translation>
    </message>
    <message>
        <source>скорость в бодах, любая, которую принимает порт
(по умолчанию %ZARNFLASH_BAUD% или 19200)</source>
        <translation>baud rate, any the port accepts
(%ZARNFLASH_BAUD% or 19200 by default)</translation>
    </message>
    <message>
        <source>порт: /dev/ttyUSB0 или ttyUSB0, псевдотерминал;
auto — единственный порт USB в системе;
usb:SERIAL, usb:VVVV:PPPP[:SERIAL] — адаптер USB
(по умолчанию $ZARNFLASH_PORT)</source>
        <translation>port: /dev/ttyUSB0 or ttyUSB0, a pseudo-terminal;
auto: the only USB port of the system;
usb:SERIAL, usb:VVVV:PPPP[:SERIAL]: a USB adapter
($ZARNFLASH_PORT by default)</translation>
    </message>
    <message>
        <source>скорость в бодах, любая, которую принимает порт
(по умолчанию $ZARNFLASH_BAUD или 19200)</source>
        <translation>baud rate, any the port accepts
($ZARNFLASH_BAUD or 19200 by default)</translation>
    </message>
    <message>
        <source>печатать только результат</source>
        <translation>print the result only</translation>
    </message>
    <message>
        <source>печатать каждый отправленный и принятый кадр на stderr</source>
        <translation>print every frame sent and received on stderr</translation>
    </message>
    <message>
        <source>по окончании — один объект JSON на порт в stdout</source>
        <translation>at the end, one JSON object per port on stdout</translation>
    </message>
    <message>
        <source>Записывает образ FILE в устройство через его загрузчик: вход в режим
загрузки, дескриптор, блоки по 64 байта, проверка. Несколько --port
прошивают несколько устройств одновременно.</source>
        <translation>Writes the image FILE into the device through its boot loader: boot mode,
descriptor, 64-byte blocks, verify. Several --port write several devices
at once.</translation>
    </message>
    <message>
        <source>Ctrl-C прерывает запись.</source>
        <translation>Ctrl-C interrupts the upload.</translation>
    </message>
    <message>
        <source>неизвестный параметр %1</source>
        <translation>unknown option %1</translation>
    </message>
    <message>
        <source>параметр --%1 не принимает значения</source>
        <translation>option --%1 takes no value</translation>
    </message>
    <message>
        <source>для параметра %1 не указано значение</source>
        <translation>option %1 needs a value</translation>
    </message>
    <message>
        <source>параметр --%1 указан несколько раз</source>
        <translation>option --%1 given more than once</translation>
    </message>
    <message>
        <source>%1 байт, блоков: %2, %3, %4, CRC тела %5, CRC заголовка %6, дескриптор %7</source>
        <translation>%1 bytes, %2 blocks, %3, %4, body CRC %5, header CRC %6, descriptor %7</translation>
    </message>
    <message>
        <source> в </source>
        <translation> in </translation>
    </message>
    <message>
        <source>не указана скорость (--baud RATE)</source>
        <translation>no baud rate given (--baud RATE)</translation>
    </message>
    <message>
        <source>не указана скорость</source>
        <translation>no baud rate given</translation>
    </message>
    <message>
        <source>неверная скорость %1%2: слишком большое число бод</source>
        <translation>bad baud rate %1%2: the number is far too large</translation>
    </message>
    <message>
        <source>неверная скорость %1%2: нужно целое число бод больше нуля</source>
        <translation>bad baud rate %1%2: a whole number of baud above zero is needed</translation>
    </message>
    <message>
        <source>--log и --no-log вместе</source>
        <translation>--log and --no-log together</translation>
    </message>
    <message>
        <source>пустое имя журнала (--log FILE)</source>
        <translation>empty log name (--log FILE)</translation>
    </message>
    <message>
        <source>Для всех команд:
</source>
        <translation>For every command:
</translation>
    </message>
    <message>
        <source>Использование:
</source>
        <translation>Usage:
</translation>
    </message>
    <message>
        <source>  zarnflash КОМАНДА --help    справка по команде
  zarnflash --version
</source>
        <translation>  zarnflash COMMAND --help    help on a command
  zarnflash --version
</translation>
    </message>
    <message>
        <source>%1: %2; устройство не прошито</source>
        <translation>%1: %2; the device is not written</translation>
    </message>
    <message>
        <source>%1: файл прошивки изменился после начала сеанса%2; новые устройства им не прошиваются, перезапустите zarnflash station</source>
        <translation>%1: the firmware file changed after the session began%2; new devices are not written with it, restart zarnflash station</translation>
    </message>
    <message>
        <source>не указан файл прошивки</source>
        <translation>no firmware file given</translation>
    </message>
    <message>
        <source>неверный тип устройства «%1»: нужны два числа от 0 до 255 через точку (например 85.77) или имя известного типа</source>
        <translation>bad device type &quot;%1&quot;: two numbers from 0 to 255 with a dot (such as 85.77) or the name of a known type are needed</translation>
    </message>
    <message>
        <source>Файл тела прошивки %1 не существует</source>
        <translation>Firmware body file %1 does not exist</translation>
    </message>
    <message>
        <source>файл тела прошивки</source>
        <translation>firmware body file</translation>
    </message>
    <message>
        <source>не указан тип устройства (--type A.B)</source>
        <translation>no device type given (--type A.B)</translation>
    </message>
    <message>
        <source>не указана версия прошивки (--version X.Y)</source>
        <translation>no firmware version given (--version X.Y)</translation>
    </message>
    <message>
        <source>нужны два файла: тело прошивки и файл образа</source>
        <translation>two files are needed: the firmware body and the image file</translation>
    </message>
    <message>
        <source>неверная версия «%1»: нужны два числа от 0 до 255 через точку (например 1.7)</source>
        <translation>bad version &quot;%1&quot;: two numbers from 0 to 255 with a dot (such as 1.7) are needed</translation>
    </message>
    <message>
        <source>неверный дескриптор «%1»: нужны 16 шестнадцатеричных цифр (8 байт в порядке файла)</source>
        <translation>bad descriptor &quot;%1&quot;: 16 hexadecimal digits are needed (8 bytes in file order)</translation>
    </message>
    <message>
        <source>Не удалось записать файл прошивки: %1</source>
        <translation>Could not write the firmware file: %1</translation>
    </message>
    <message>
        <source>портов USB несколько (%1): укажите нужный в --port</source>
        <translation>there are several USB ports (%1): give the one in --port</translation>
    </message>
    <message>
        <source>в системе нет ни одного последовательного порта</source>
        <translation>the system has no serial port</translation>
    </message>
    <message>
        <source>нет ни одного порта USB (есть только %1): укажите порт в --port</source>
        <translation>there is no USB port (only %1): give the port in --port</translation>
    </message>
    <message>
        <source>порт %1 не понят: нужно usb:SERIAL, usb:VVVV:PPPP или usb:VVVV:PPPP:SERIAL (VVVV и PPPP — шестнадцатеричные коды производителя и изделия)</source>
        <translation>port %1 not understood: usb:SERIAL, usb:VVVV:PPPP or usb:VVVV:PPPP:SERIAL is needed (VVVV and PPPP: the hexadecimal vendor and product IDs)</translation>
    </message>
    <message>
        <source>нет порта %1: в системе нет ни одного последовательного порта</source>
        <translation>no port %1: the system has no serial port</translation>
    </message>
    <message>
        <source>нет порта %1; есть: %2</source>
        <translation>no port %1; there are: %2</translation>
    </message>
    <message>
        <source>лишний аргумент %1</source>
        <translation>extra argument %1</translation>
    </message>
    <message>
        <source>Система не нашла ни одного последовательного порта
</source>
        <translation>The system found no serial port
</translation>
    </message>
    <message>
        <source>серийный номер %1</source>
        <translation>serial %1</translation>
    </message>
    <message>
        <source>нет ответа базы данных</source>
        <translation>no answer from the database</translation>
    </message>
    <message>
        <source>нет драйвера Qt SQL %1 (пакет %2)</source>
        <translation>no Qt SQL driver %1 (package %2)</translation>
    </message>
    <message>
        <source>не указан файл базы (sqlite:FILE)</source>
        <translation>no database file given (sqlite:FILE)</translation>
    </message>
    <message>
        <source>нужен адрес postgresql://[user@]host[:port]/db</source>
        <translation>an address postgresql://[user@]host[:port]/db is needed</translation>
    </message>
    <message>
        <source>база данных недоступна: </source>
        <translation>the database is not available: </translation>
    </message>
    <message>
        <source>таблицы не созданы: </source>
        <translation>the tables were not created: </translation>
    </message>
    <message>
        <source>таблица zarn_schema не читается: </source>
        <translation>the table zarn_schema cannot be read: </translation>
    </message>
    <message>
        <source>версия схемы не записана: </source>
        <translation>the schema version was not written: </translation>
    </message>
    <message>
        <source>схема базы новее этой программы: версия %1, а эта знает %2</source>
        <translation>the database schema is newer than this program: version %1, and this one knows %2</translation>
    </message>
    <message>
        <source>результатов ждут в памяти: %1, будут записаны, когда база вернётся</source>
        <translation>results waiting in memory: %1, to be written when the database is back</translation>
    </message>
    <message>
        <source>строка не записана в базу: </source>
        <translation>the row was not written to the database: </translation>
    </message>
    <message>
        <source>записи не прочитаны: </source>
        <translation>the records were not read: </translation>
    </message>
    <message>
        <source>не указаны записи (--record FILE)</source>
        <translation>no records given (--record FILE)</translation>
    </message>
    <message>
        <source>неверное время %1 (--since T): нужно 2027-01-04 или 2027-01-04T10:00[:00][+01:00]</source>
        <translation>bad time %1 (--since T): 2027-01-04 or 2027-01-04T10:00[:00][+01:00] is needed</translation>
    </message>
    <message>
        <source>прежние строки файла целы</source>
        <translation>the earlier lines of the file are intact</translation>
    </message>
    <message>
        <source>базы данных в этой сборке zarnflash не поддерживаются</source>
        <translation>this build of zarnflash does not support databases</translation>
    </message>
    <message>
        <source> КБ/с</source>
        <translation> kB/s</translation>
    </message>
    <message>
        <source>, %1 % от %2 бод</source>
        <translation>, %1 % of %2 baud</translation>
    </message>
    <message>
        <source>, линия быстрее %1 бод</source>
        <translation>, line not paced at %1 baud</translation>
    </message>
    <message>
        <source>, %1 КБ/с</source>
        <translation>, %1 kB/s</translation>
    </message>
    <message>
        <source>, осталось %1</source>
        <translation>, %1 left</translation>
    </message>
    <message>
        <source>%1 % %2/%3 байт</source>
        <translation>%1 % %2/%3 bytes</translation>
    </message>
    <message>
        <source>нет порта после метки %1 (нужно: МЕТКА ПОРТ)</source>
        <translation>no port after the label %1 (needed: LABEL PORT)</translation>
    </message>
    <message>
        <source>лишнее после порта %1: %2 (нужно: МЕТКА ПОРТ)</source>
        <translation>extra text after the port %1: %2 (needed: LABEL PORT)</translation>
    </message>
    <message>
        <source>метка %1 уже есть в строке %2</source>
        <translation>label %1 is already on line %2</translation>
    </message>
    <message>
        <source>порт %1 уже указан в строке %2</source>
        <translation>port %1 is already given on line %2</translation>
    </message>
    <message>
        <source>%1: нет ни одного слота (строки: МЕТКА ПОРТ)</source>
        <translation>%1: no slot at all (lines: LABEL PORT)</translation>
    </message>
    <message>
        <source>файл слотов</source>
        <translation>slots file</translation>
    </message>
    <message>
        <source>ждёт платы; последняя: </source>
        <translation>waiting for a board; last: </translation>
    </message>
    <message>
        <source>ждёт платы</source>
        <translation>waiting for a board</translation>
    </message>
    <message>
        <source>: ждёт платы</source>
        <translation>: waiting for a board</translation>
    </message>
    <message>
        <source>: пусто</source>
        <translation>: empty</translation>
    </message>
    <message>
        <source>каталог %1 не существует; жду его появления</source>
        <translation>folder %1 does not exist; waiting for it to appear</translation>
    </message>
    <message>
        <source>записано %1 из %2</source>
        <translation>written %1 of %2</translation>
    </message>
    <message>
        <source>, в среднем </source>
        <translation>, on average </translation>
    </message>
    <message>
        <source>%1: не сохранено результатов: %2
</source>
        <translation>%1: results not saved: %2
</translation>
    </message>
    <message>
        <source>%1: результат не сохранён: %2
</source>
        <translation>%1: the result was not saved: %2
</translation>
    </message>
    <message>
        <source>остановка: новые устройства не принимаются, начатые дописываются (ещё один Ctrl-C прервёт их)</source>
        <translation>stopping: new devices are not taken, those begun are finished (another Ctrl-C interrupts them)</translation>
    </message>
    <message>
        <source>остановка: начатые записи прерываются</source>
        <translation>stopping: the uploads begun are interrupted</translation>
    </message>
    <message>
        <source>тот же порт, что %1</source>
        <translation>the same port as %1</translation>
    </message>
    <message>
        <source>устройство подключено</source>
        <translation>device connected</translation>
    </message>
    <message>
        <source>ждёт очереди: не хватает дескрипторов файлов</source>
        <translation>waiting in the queue: not enough file descriptors</translation>
    </message>
    <message>
        <source>одновременно пишется устройств не больше %1: не хватает дескрипторов файлов (предел открытых файлов: %2); остальные ждут очереди</source>
        <translation>no more than %1 devices are written at once: not enough file descriptors (open files limit: %2); the others wait in the queue</translation>
    </message>
    <message>
        <source>нет</source>
        <translation>none</translation>
    </message>
    <message>
        <source>запись…</source>
        <translation>writing…</translation>
    </message>
    <message>
        <source>: запись</source>
        <translation>: writing</translation>
    </message>
    <message>
        <source>порт пока не открывается: </source>
        <translation>the port does not open yet: </translation>
    </message>
    <message>
        <source>%1: результат %2 не сохранён: %3; %4</source>
        <translation>%1: result %2 not saved: %3; %4</translation>
    </message>
    <message>
        <source>, %1 с</source>
        <translation>, %1 s</translation>
    </message>
    <message>
        <source> (результат не сохранён)</source>
        <translation> (result not saved)</translation>
    </message>
    <message>
        <source>: несохранённых результатов слишком много; новые устройства не принимаются</source>
        <translation>: too many unsaved results; new devices are not taken</translation>
    </message>
    <message>
        <source> — снимите плату</source>
        <translation> — take the board off</translation>
    </message>
    <message>
        <source> — можно извлечь</source>
        <translation> — may be removed</translation>
    </message>
    <message>
        <source> — извлеките и вставьте снова</source>
        <translation> — remove it and plug it in again</translation>
    </message>
    <message>
        <source>%1 с на устройство</source>
        <translation>%1 s per device</translation>
    </message>
    <message>
        <source>пусто; последнее: </source>
        <translation>empty; last: </translation>
    </message>
    <message>
        <source>пусто</source>
        <translation>empty</translation>
    </message>
    <message>
        <source>ждёт устройство; последнее: </source>
        <translation>waiting for a device; last: </translation>
    </message>
    <message>
        <source>ждёт устройство</source>
        <translation>waiting for a device</translation>
    </message>
    <message>
        <source>записано: %1, не записано: %2, идёт: %3</source>
        <translation>written: %1, not written: %2, running: %3</translation>
    </message>
    <message>
        <source>, годных %1 %</source>
        <translation>, %1 % good</translation>
    </message>
    <message>
        <source>, %1 с на записанное</source>
        <translation>, %1 s per written device</translation>
    </message>
    <message>
        <source>неверное число устройств %1 (--count N): нужно целое число больше нуля</source>
        <translation>bad number of devices %1 (--count N): a whole number above zero is needed</translation>
    </message>
    <message>
        <source>пустое имя порта</source>
        <translation>empty port name</translation>
    </message>
    <message>
        <source>порт %1: этот порт уже указан как %2</source>
        <translation>port %1: this port is already given as %2</translation>
    </message>
    <message>
        <source>нужен один файл прошивки, а указано %1</source>
        <translation>one firmware file is needed, but %1 are given</translation>
    </message>
    <message>
        <source>--slots и --port вместе не указываются: порты слотов — в файле</source>
        <translation>--slots and --port are not given together: the slots&apos; ports are in the file</translation>
    </message>
    <message>
        <source>пустое имя файла результатов (--record FILE)</source>
        <translation>empty name of the results file (--record FILE)</translation>
    </message>
    <message>
        <source>это загружаемый файл прошивки %1</source>
        <translation>it is the firmware file being written, %1</translation>
    </message>
    <message>
        <source>это журнал устройства %1</source>
        <translation>it is the device log %1</translation>
    </message>
    <message>
        <source>zarnflash: не хватит дескрипторов файлов даже на одно устройство (нужно: %1, свободно: %2, предел открытых файлов: %3); поднимите предел (ulimit -n)
</source>
        <translation>zarnflash: not enough file descriptors even for one device (needed: %1, free: %2, open files limit: %3); raise the limit (ulimit -n)
</translation>
    </message>
    <message>
        <source>Станция следит за %1 на скорости %2 бод
</source>
        <translation>Station watching %1 at %2 baud
</translation>
    </message>
    <message>
        <source>не указан порт (--port PORT)</source>
        <translation>no port given (--port PORT)</translation>
    </message>
    <message>
        <source>пустое имя порта в ZARNFLASH_PORT</source>
        <translation>empty port name in ZARNFLASH_PORT</translation>
    </message>
    <message>
        <source>подходят несколько портов (%1): укажите один</source>
        <translation>several ports match (%1): give one</translation>
    </message>
    <message>
        <source>порт %1 указан дважды</source>
        <translation>port %1 given twice</translation>
    </message>
    <message>
        <source>Не удалось выбрать порт: </source>
        <translation>Could not choose the port: </translation>
    </message>
    <message>
        <source>Не удалось открыть порты: не хватит дескрипторов файлов (портов: %1, нужно дескрипторов: %2, свободно: %3, предел открытых файлов: %4); поднимите предел (ulimit -n) или укажите меньше портов</source>
        <translation>Could not open the ports: not enough file descriptors (ports: %1, descriptors needed: %2, free: %3, open files limit: %4); raise the limit (ulimit -n) or give fewer ports</translation>
    </message>
    <message>
        <source>Запись в %1 на скорости %2 бод
</source>
        <translation>Writing to %1 at %2 baud
</translation>
    </message>
    <message>
        <source> … %1 байт] </source>
        <translation> … %1 bytes] </translation>
    </message>
    <message>
        <source>  (отброшен)</source>
        <translation>  (dropped)</translation>
    </message>
    <message>
        <source>записано %1 из %2
</source>
        <translation>written %1 of %2
</translation>
    </message>
    <message>
        <source>портов: %1</source>
        <translation>%1 ports</translation>
    </message>
    <message>
        <source>%1 байт, блоков: %2</source>
        <translation>%1 bytes, %2 blocks</translation>
    </message>
    <message>
        <source>%1 из %2 байт, %3 из %4 блоков</source>
        <translation>%1 of %2 bytes, %3 of %4 blocks</translation>
    </message>
    <message>
        <source>: %1 за %2 с</source>
        <translation>: %1 in %2 s</translation>
    </message>
    <message>
        <source>zarnflash: %1 (справка: %2)
</source>
        <translation>zarnflash: %1 (help: %2)
</translation>
    </message>
    <message>
        <source>не указана команда</source>
        <translation>no command given</translation>
    </message>
    <message>
        <source>неизвестная команда %1</source>
        <translation>unknown command %1</translation>
    </message>
</context>
</TS>
