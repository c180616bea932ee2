-- Generic helpers of a rebuild: after the schema script has built the current schema afresh,
-- they carry the rows of the parked schema across and bring the sequences up to date. They
-- name no table; every name they put into SQL is quoted as an identifier.

-- Copies each table of p_from into the table of the same name in the current schema, by the
-- columns both have. A current table that already holds rows is lookup data just written
-- by the schema script: its rows win and nothing is copied into it. A column new in the
-- current schema takes its default; a column it dropped stays behind.
CREATE OR REPLACE FUNCTION app_local_copy_forward(p_from text)
RETURNS TABLE (table_name text, rows_copied bigint)
LANGUAGE plpgsql AS $$
DECLARE
  target record;
  has_rows boolean;
  shared_columns text;
  copied bigint;
BEGIN
  -- Rows that held in the schema they come from need no dependency order: foreign keys and
  -- triggers are not enforced while they are copied. Checks, not-null and unique still are.
  PERFORM set_config('session_replication_role', 'replica', true);
  FOR target IN
    SELECT mine.oid AS mine_oid, theirs.oid AS theirs_oid, mine.relname::text AS name
    FROM pg_class mine
    JOIN pg_class theirs ON theirs.relname = mine.relname AND theirs.relkind = 'r'
      AND theirs.relnamespace = (SELECT oid FROM pg_namespace WHERE nspname = p_from)
    WHERE mine.relkind = 'r'
      AND mine.relnamespace = (SELECT oid FROM pg_namespace WHERE nspname = current_schema())
    ORDER BY mine.relname
  LOOP
    EXECUTE format('SELECT EXISTS (SELECT 1 FROM %I.%I)', current_schema(), target.name)
      INTO has_rows;
    CONTINUE WHEN has_rows;
    SELECT string_agg(quote_ident(mine_column.attname), ', ' ORDER BY mine_column.attnum)
      INTO shared_columns
    FROM pg_attribute mine_column
    JOIN pg_attribute theirs_column ON theirs_column.attrelid = target.theirs_oid
      AND theirs_column.attname = mine_column.attname
      AND theirs_column.attnum > 0 AND NOT theirs_column.attisdropped
    WHERE mine_column.attrelid = target.mine_oid
      AND mine_column.attnum > 0 AND NOT mine_column.attisdropped
      AND mine_column.attgenerated = '';
    CONTINUE WHEN shared_columns IS NULL;
    EXECUTE format('INSERT INTO %I.%I (%s) OVERRIDING SYSTEM VALUE SELECT %s FROM %I.%I',
                   current_schema(), target.name, shared_columns, shared_columns, p_from,
                   target.name);
    GET DIAGNOSTICS copied = ROW_COUNT;
    table_name := target.name;
    rows_copied := copied;
    RETURN NEXT;
  END LOOP;
  PERFORM set_config('session_replication_role', 'origin', true);
END
$$;

-- Sets every sequence owned by a column of the current schema to the column's largest value
-- (at least 1), so new rows do not collide with carried ones.
CREATE OR REPLACE FUNCTION app_local_resync_sequences()
RETURNS TABLE (sequence_name text, set_to bigint)
LANGUAGE plpgsql AS $$
DECLARE
  owning record;
  owned_sequence text;
  largest bigint;
BEGIN
  FOR owning IN
    SELECT cls.relname::text AS table_name, att.attname::text AS column_name
    FROM pg_class cls
    JOIN pg_attribute att ON att.attrelid = cls.oid AND att.attnum > 0 AND NOT att.attisdropped
    WHERE cls.relkind = 'r'
      AND cls.relnamespace = (SELECT oid FROM pg_namespace WHERE nspname = current_schema())
    ORDER BY cls.relname, att.attname
  LOOP
    owned_sequence := pg_get_serial_sequence(
      format('%I.%I', current_schema(), owning.table_name), owning.column_name);
    CONTINUE WHEN owned_sequence IS NULL;
    EXECUTE format('SELECT greatest(coalesce(max(%I), 0), 1) FROM %I.%I', owning.column_name,
                   current_schema(), owning.table_name)
      INTO largest;
    PERFORM setval(owned_sequence, largest);
    sequence_name := owned_sequence;
    set_to := largest;
    RETURN NEXT;
  END LOOP;
END
$$;
